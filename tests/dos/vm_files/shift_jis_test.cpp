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
#include "terminal/terminal.h"

namespace vm_files_test {
namespace {

const std::string writer = CONSOLE_WRITER;

using test_terminal::have_tmux;
using test_terminal::output_of;
using test_terminal::Terminal;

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
