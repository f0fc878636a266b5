// tkt as a Linux command: help and version, and its Japanese messages in UTF-8 wherever they
// go, with colour escapes only on a terminal.
#include <gtest/gtest.h>

#include <string>

#include "files/test_files.h"
#include "terminal/terminal.h"

namespace {

struct Ran {
  int code;
  std::string out;
};

class TktHost : public ::testing::Test {
 protected:
  // tkt ARGS with standard output to a file, or through a pipe into one.
  Ran tkt(const std::string& args, bool piped = false) {
    std::string command = "cd '" + folder_.path().string() +
                          "' && LANG=C.UTF-8 '" TKT_COMMAND "' " + args + " 2>&1 < /dev/null" +
                          (piped ? " | cat" : "") + " > .out";
    Ran r{test_files::run_shell(command), folder_.read(".out")};
    return r;
  }
  test_files::TempFolder folder_{"tkt-host"};
};

TEST_F(TktHost, HelpAndVersion) {
  Ran help = tkt("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: tkt IN OUT PASSWORD\n")) << help.out;
  Ran version = tkt("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "tkt 0.04\n");
}

TEST_F(TktHost, MessagesReachAPipeInUtf8WithoutEscapes) {
  folder_.write("in.txt", "hello");
  struct Case {
    std::string args;
    int code;
    std::string text;
  };
  for (const Case& c :
       {Case{"in.txt out.txt pw", 0, "処理中です...終了しました。\r\n"},
        Case{"in.txt", 2, "Error No_2 : 書き込みファイルが設定されていません\r\n"},
        Case{"none.txt out.txt pw", 4, "TKT <入力ファイル> <出力ファイル> <パスワード>"}}) {
    Ran r = tkt(c.args, true);
    Ran direct = tkt(c.args);
    EXPECT_EQ(direct.code, c.code) << c.args;
    EXPECT_TRUE(r.out.starts_with("ＴＫＴ             Ver. 0.04\r\n")) << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.args;
    EXPECT_EQ(direct.out, r.out);
  }
}

TEST_F(TktHost, ATerminalShowsTheSameText) {
  if (!test_terminal::have_tmux()) GTEST_SKIP() << "tmux is not installed";
  folder_.write("in.txt", "hello");
  test_terminal::Terminal terminal(TKT_COMMAND " in.txt out.txt pw", 80, 6,
                                   folder_.path().string());
  ASSERT_TRUE(terminal.started());
  std::string screen = terminal.screen_with("終了しました。");
  EXPECT_NE(screen.find("ＴＫＴ"), std::string::npos) << screen;
  EXPECT_NE(screen.find("終了しました。"), std::string::npos) << screen;
  EXPECT_TRUE(folder_.exists("out.txt"));
}

}  // namespace
