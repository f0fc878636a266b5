// Console output through vdos's standard output: handle output, DOS's console functions and
// INT 29h arrive in the order written; INT 29h is the screen, which redirecting handle 1 does
// not move.
#include <gtest/gtest.h>

#include <string>

#include "files/test_files.h"
#include "terminal/terminal.h"

namespace {

TEST(VdosOutput, HandleConsoleAndFastOutputInTheOrderWritten) {
  test_files::TempFolder folder{"qxout"};
  folder.write("GO.BAT",
               "@ECHO one\r\n@QX ECHO two$M\r\n@ECHO three\r\n@QX ECHO a$3b$7c > OUT.TXT\r\n"
               "@ECHO four\r\n");
  std::string out = test_terminal::output_of(std::string(VDOS) +
                                             " --drive C=" + folder.path().string() + " GO.BAT");
  EXPECT_EQ(out, "one\r\ntwo\r\nthree\r\n\x1B[33m\x1B[37mfour\r\n");
  EXPECT_EQ(folder.read("OUT.TXT"), "abc ");  // the blank before ">" is in the argument
}

}  // namespace
