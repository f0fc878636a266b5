// The host console: Shift-JIS written by a program is shown as characters on a UTF-8 terminal
// (seen through tmux) and reaches a file byte for byte; keys come from the terminal raw and
// without echo, Ctrl-C among them as a break; a pipe gives its lines and then one Ctrl-Z.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace vm_files_test {
namespace {

const std::string writer = CONSOLE_WRITER;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

// A tmux server of the test's own, running one command in a small window.
class Terminal {
 public:
  explicit Terminal(const std::string& command)
      : tmux_("tmux -L vmfiles-" + std::to_string(::getpid()) + " ") {
    std::string start =
        tmux_ + "new-session -d -x 120 -y 5 'env LANG=C.UTF-8 " + command + "; sleep 10'";
    started_ = std::system(start.c_str()) == 0;
  }
  ~Terminal() { (void)std::system((tmux_ + "kill-server 2> /dev/null").c_str()); }
  bool started() const { return started_; }
  void type(const std::string& keys) { (void)std::system((tmux_ + "send-keys " + keys).c_str()); }
  // The screen once it shows text (or after two seconds).
  std::string screen_with(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 100 && screen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      screen = output_of(tmux_ + "capture-pane -p");
    }
    return screen;
  }

 private:
  std::string tmux_;
  bool started_ = false;
};

bool have_tmux() {
  return std::system("command -v tmux > /dev/null 2>&1") == 0;
}

TEST(ShiftJis, AFileReceivesTheBytesUnchanged) {
  TempFolder folder;
  std::string file = (folder.path() / "out.bin").string();
  ASSERT_EQ(std::system(("LANG=C.UTF-8 " + writer + " > " + file).c_str()), 0);
  const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA\xB6\xC5";
  EXPECT_EQ(folder.read("out.bin"), sjis + "\x93\xFA" + sjis + sjis + " END\r\n");
}

TEST(ShiftJis, AUtf8TerminalShowsTheCharacters) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  Terminal terminal(writer);
  ASSERT_TRUE(terminal.started());
  std::string screen = terminal.screen_with("END");
  const std::string chars = "日本語ｶﾅ";
  EXPECT_NE(screen.find(chars + "日" + chars + chars + " END"), std::string::npos) << screen;
}

TEST(HostKeyboard, TerminalKeysAreRawWithoutEchoAndCtrlCIsABreak) {
  if (!have_tmux()) GTEST_SKIP() << "no tmux";
  Terminal terminal(writer + " keys");
  ASSERT_TRUE(terminal.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the program waits for keys
  terminal.type("a b Enter BSpace C-c");
  std::string screen = terminal.screen_with("kind");
  // Enter is CR and the erase key backspace, as on a PC; Ctrl-C ends the program as a break.
  EXPECT_NE(screen.find("[61][62][0D][08]^C"), std::string::npos) << screen;
  EXPECT_NE(screen.find("kind 1"), std::string::npos) << screen;
}

TEST(HostKeyboard, APipeGivesItsLinesThenCtrlZ) {
  std::string shown = output_of("printf 'abc\\n' | " + writer + " lines");
  EXPECT_EQ(shown, "abc\r\n[61][62][63][0D][0A][05][1A][01]") << shown;
}

}  // namespace
}  // namespace vm_files_test
