// QX through the vdos command as a process: exit codes, the variable seen by a batch file, and
// the Japanese messages shown on a UTF-8 terminal while pipes get the Shift-JIS bytes.
#include <gtest/gtest.h>

#include <string>

#include "files/test_files.h"
#include "qx/messages.h"
#include "terminal/terminal.h"

namespace {

using test_terminal::output_of;

class Command : public ::testing::Test {
 protected:
  std::string vdos(const std::string& args) {
    return "cd '" + folder.path().string() + "' && " VDOS_PATH " " + args;
  }
  test_files::TempFolder folder{"qx-command"};
};

TEST_F(Command, ExitCodesAndTheVariable) {
  EXPECT_EQ(test_files::run_shell(vdos("QX CALC 2+3 > /dev/null")), 5);
  EXPECT_EQ(test_files::run_shell(vdos("QX -x > /dev/null")), 255);
  folder.write("GO.BAT", "@echo off\r\nQX -nX -e STRUPR ab\r\necho %X%\r\n");
  EXPECT_EQ(output_of(vdos("GO.BAT")), "AB0\r\n");
  const std::string piped = output_of(vdos("QX -x"));
  EXPECT_EQ(piped,
            "\aQX  Error --- " + std::string(qx::message_text(qx::Message::bad_switch)) + "\r\n");
}

TEST_F(Command, MessagesAreJapaneseOnATerminal) {
  if (!test_terminal::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  test_terminal::Terminal t(VDOS_PATH " QX XYZ", 80, 5, folder.path().string());
  ASSERT_TRUE(t.started());
  EXPECT_NE(t.screen_with("QX").find("QX  Error --- 該当するコマンドがありません"),
            std::string::npos);
}

}  // namespace
