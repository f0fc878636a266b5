// The DOS prompt of vdos in a real terminal (tmux): the line editing keys, Ctrl-C in a batch file
// that loops and at PAUSE, and the terminal put back as it was, also after a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files/test_files.h"
#include "terminal/terminal.h"

namespace {

using test_terminal::Terminal;

const std::string vdos = VDOS_PATH;

// Waits until the folder holds name (a file the command writes when it is done).
std::string wait_for_file(const test_files::TempFolder& folder, const std::string& name) {
  for (int i = 0; i < 250 && !folder.exists(name); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return folder.read(name);
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The command in the terminal, with the terminal's settings before and after it and its exit
// code left in the folder.
std::string framed(const std::string& command) {
  return "sh -c \"stty -g > BEFORE.TXT; " + command + "; echo \\$? > RC.TXT; stty -g > AFTER.TXT\"";
}

class PromptInATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_terminal::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  }
  test_files::TempFolder folder{"shellterm"};
};

TEST_F(PromptInATerminal, TemplateKeysAndHistoryEditTheLine) {
  Terminal t(framed(vdos), 80, 24, folder.path().string());
  ASSERT_TRUE(t.started());
  t.screen_with("C:\\>");
  t.type("'echo hello' Enter");
  t.screen_with("hello\n");
  t.type("F3 BSpace BSpace Left p Enter");  // "echo he" + "p"
  t.screen_with("hep\n");
  t.type("Up Up Enter");  // the first line again
  std::string screen = t.screen_with("hello\n\nC:\\>echo hello\nhello");
  EXPECT_EQ(count_of(screen, "C:\\>echo hello\n"), 2u) << screen;
  EXPECT_EQ(count_of(screen, "\nhep\n"), 1u) << screen;
  t.type("exit Enter");
  EXPECT_EQ(wait_for_file(folder, "RC.TXT"), "0\n");
  EXPECT_EQ(folder.read("AFTER.TXT"), folder.read("BEFORE.TXT"));
}

TEST_F(PromptInATerminal, CtrlCStopsALoopingBatchFile) {
  folder.write("LOOP.BAT", "@echo off\r\n:again\r\nset X=%X%\r\ngoto again\r\n");
  Terminal t(framed(vdos + " LOOP.BAT"), 80, 24, folder.path().string());
  ASSERT_TRUE(t.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  t.type("C-c");
  std::string screen = t.screen_with("Terminate batch job (Y/N)?");
  EXPECT_NE(screen.find("^C\nTerminate batch job (Y/N)?"), std::string::npos) << screen;
  t.type("y");
  EXPECT_EQ(wait_for_file(folder, "RC.TXT"), "0\n");
  EXPECT_EQ(folder.read("AFTER.TXT"), folder.read("BEFORE.TXT"));
}

TEST_F(PromptInATerminal, CtrlCAtPauseAsksAtOnce) {
  folder.write("WAIT.BAT", "@echo off\r\npause\r\necho after\r\n");
  Terminal t(framed(vdos + " WAIT.BAT"), 80, 24, folder.path().string());
  ASSERT_TRUE(t.started());
  t.screen_with("Press any key");
  t.type("C-c");
  // The question comes without another key; "n" goes on with the next line.
  std::string screen = t.screen_with("(Y/N)?");
  EXPECT_NE(screen.find("Press any key to continue . . .^C\nTerminate batch job (Y/N)?"),
            std::string::npos)
      << screen;
  t.type("n");
  screen = t.screen_with("after");
  EXPECT_NE(screen.find("(Y/N)? N\nafter"), std::string::npos) << screen;
  EXPECT_EQ(wait_for_file(folder, "RC.TXT"), "0\n");
}

TEST_F(PromptInATerminal, TheTerminalIsPutBackAfterASignal) {
  folder.write("RUN.SH", "echo $$ > PID.TXT\nexec " + vdos + "\n");
  Terminal t(framed("sh RUN.SH"), 80, 24, folder.path().string());
  ASSERT_TRUE(t.started());
  t.screen_with("C:\\>");  // reading keys: the terminal is raw now
  int pid = std::stoi(wait_for_file(folder, "PID.TXT"));
  ASSERT_GT(pid, 1);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(wait_for_file(folder, "RC.TXT"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(folder.read("AFTER.TXT"), folder.read("BEFORE.TXT"));
}

}  // namespace
