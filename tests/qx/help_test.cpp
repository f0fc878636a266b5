// HELP and ? with help files on drive C: and the help file of the system drive.
#include <gtest/gtest.h>

#include <string>

#include "qx/commands.h"
#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::error_text;
using qx_test::QxMachine;

const std::string help_text =
    "* FIRST is no section\r\n"
    "\r\n"
    "* ALPHA one\r\n"
    "alpha body\r\n"
    "\r\n"
    "  : BETA two\r\n"
    "beta body\r\n"
    " \t\r\n"
    "after\r\n"
    "! ALPHABET\r\n"
    "x\r\n";

class Help : public ::testing::Test {
 protected:
  Help() { m.folder.write("T.HLP", help_text); }
  QxMachine m;
};

TEST_F(Help, SectionsByKeyword) {
  const std::string alpha = "\n* ALPHA one\r\nalpha body\r\n";
  const std::string beta = "\n  : BETA two\r\nbeta body\r\n";
  const std::string alphabet = "\n! ALPHABET\r\nx\r\n";
  const std::pair<const char*, std::string> cases[] = {
      {" -lT.HLP HELP", help_text},
      {" -lT.HLP ?", help_text},
      {" -lT.HLP HELP ALPHA", alpha + alphabet},
      {" -lT.HLP HELP alp", alpha + alphabet},
      {" -lT.HLP HELP ALPHAB", alphabet},
      {" -lT.HLP HELP BETA/x", beta},
      {" -lT.HLP HELP XYZ", ""},
      {" -lT.HLP HELP FIRST", ""},
      {" -lT.HLP HELP \"BETA\"", ""},
      {" -lT.HLP -u HELP ALPHA", beta},
      {" -u -lT.HLP ? B", alpha + alphabet},
  };
  for (const auto& [tail, out] : cases) {
    const auto r = m.qx(tail);
    EXPECT_EQ(r.out, out) << tail;
    EXPECT_EQ(r.code, 0) << tail;
  }
}

TEST_F(Help, FileRules) {
  m.folder.write("Z.HLP", "line\r\n\x1A");
  m.folder.write("MAX.HLP", std::string(32767, 'a'));
  m.folder.write("BIG.HLP", std::string(32768, 'a'));
  m.folder.write("LONG.HLP", "x\r\n* LONG " + std::string(600, 'y') + "\r\nz\r\n\r\n");
  const struct {
    const char* tail;
    std::string out;
    int code;
  } cases[] = {
      {" -lZ.HLP HELP", "line\r\n", 0},
      {" -lMAX.HLP HELP", std::string(32767, 'a'), 0},
      {" -lBIG.HLP HELP", error_text(Message::help_too_large), 255},
      {" -lNONE.HLP HELP", error_text(Message::help_not_found), 255},
      {" -lLONG.HLP HELP LONG", "\n* LONG " + std::string(600, 'y') + "\r\nz\r\n", 0},
  };
  for (const auto& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, c.code) << c.tail;
  }
}

// QX.COM finds QX.HLP beside itself through its environment's program path.
TEST_F(Help, TheSystemDriveHelpFileServesEveryListedCommand) {
  const auto whole = m.qx(" !");
  const auto file = qx::help_file_bytes();
  EXPECT_EQ(whole.out, std::string(file.begin(), file.end()) + "\r\n");
  EXPECT_EQ(whole.code, 0);
  for (uint8_t i = 1; i < qx::listed_count; ++i) {
    std::string name = qx::command_table()[i].name;
    EXPECT_TRUE(m.qx(" HELP " + name).out.starts_with("\n* " + name + "\r\n")) << name;
  }
}

}  // namespace
