// QX through the vdos command: handle output, DOS's console functions and INT 29h reach vdos's
// standard output in the order written (INT 29h is the screen, which redirecting handle 1 does
// not move); time-outs with standard input at its end and with a key script from a file.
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

// Standard input at its end: the keys have run out, and the time-out on the host's clock still
// comes (within a second here).
TEST(VdosOutput, KeyWaitWithInputAtItsEndTimesOut) {
  std::string out =
      test_terminal::output_of(std::string(VDOS) + " QX KEYWAIT 1 KEYNUM x < /dev/null; echo $?");
  EXPECT_EQ(out, "x254\n");
}

// A key script from a file, in the language of --keys: a key held back to the third second of
// the virtual clock answers a question that waits five.
TEST(VdosOutput, KeyScriptFromAFileOnTheVirtualClock) {
  test_files::TempFolder folder{"qxkeys"};
  folder.write("keys.txt", "\\[3]y");
  const std::string vdos = std::string(VDOS) + " --clock 2000-01-01T00:00:00 --keys-file " +
                           (folder.path() / "keys.txt").string();
  EXPECT_EQ(test_terminal::output_of(vdos + " QX KEYWAIT 5 KEYYESNO ?; echo $?"), "?y0\n");
  EXPECT_EQ(test_terminal::output_of(vdos + " QX KEYWAIT 2 KEYYESNO ?; echo $?"), "?254\n");
}

}  // namespace
