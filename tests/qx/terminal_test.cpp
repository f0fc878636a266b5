// QX's interactive commands in a real terminal (tmux): the prompt in its colour, the key typed
// at the keyboard echoed, and the exit code; a time-out in real time on the host's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "files/test_files.h"
#include "terminal/terminal.h"

namespace {

using test_terminal::have_tmux;
using test_terminal::Terminal;

// A script that runs vdos with the QX command line and then shows its exit code.
std::string script_for(test_files::TempFolder& folder, const std::string& qx_line) {
  folder.write("run.sh", std::string(VDOS) + " QX " + qx_line + "\necho \" rc=$?\"\n");
  return "sh " + (folder.path() / "run.sh").string();
}

TEST(QxTerminal, AQuestionWithAColouredPromptAnswersTheKeyTyped) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  test_files::TempFolder folder{"qxterm"};
  Terminal terminal(script_for(folder, "KEYYESNO '$3Continue?$7 '"), 80, 5, folder.path().string());
  ASSERT_TRUE(terminal.started());
  std::string shown = terminal.screen_with("Continue?");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the terminal goes raw
  terminal.type("x");
  terminal.type("y");
  shown = terminal.screen_with("rc=");
  EXPECT_NE(shown.find("Continue? y rc=0"), std::string::npos) << shown;
  std::string coloured = terminal.coloured_screen();
  EXPECT_NE(coloured.find("\x1B[33mContinue?"), std::string::npos) << coloured;
}

// A line typed at the terminal, with a correction, is the line read.
TEST(QxTerminal, LineInputTakesTheLineAsEdited) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  test_files::TempFolder folder{"qxterm"};
  Terminal terminal(script_for(folder, "LINEINPUT Name?"), 80, 5, folder.path().string());
  ASSERT_TRUE(terminal.started());
  terminal.screen_with("Name?");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  terminal.type("T a r x BSpace o Enter");
  std::string shown = terminal.screen_with("rc=");
  EXPECT_NE(shown.find("Taro rc=4"), std::string::npos) << shown;
}

TEST(QxTerminal, KeyWaitTimesOutOnTheHostClock) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  test_files::TempFolder folder{"qxterm"};
  Terminal terminal(script_for(folder, "KEYWAIT 1 KEYNUM Number?"), 80, 5, folder.path().string());
  ASSERT_TRUE(terminal.started());
  std::string shown = terminal.screen_with("rc=");
  EXPECT_NE(shown.find("Number? rc=254"), std::string::npos) << shown;
}

}  // namespace
