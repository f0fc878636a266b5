// The input and output options of vdos, run as a process: drives on folders (read-only too),
// faults, and the answers to malformed options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "temp_folder.h"

namespace vm_files_test {
namespace {

const std::string vdos = VDOS;

int exit_code(const std::string& command) {
  int status = std::system((command + " > /dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VdosOptions, MalformedOptionsAreRefused) {
  for (const char* options :
       {"--drive C", "--drive 1=/tmp", "--drive X=/no/such/folder", "--fault C=broken",
        "--quota C=12Q", "--serial C=12345678", "--serial C=12G4-5678", "--dos-version five",
        "--switch-char", "--keys-file /no/such/file"}) {
    EXPECT_EQ(exit_code(vdos + " " + options + " Z:TKT"), 2) << options;
  }
}

TEST(VdosOptions, DrivesOnFoldersReadOnlyAndFaulty) {
  TempFolder in, out;
  in.write("PLAIN.TXT", "some text");
  std::string drives = " --drive-ro D=" + in.path().string() + " --drive E=" + out.path().string();
  EXPECT_EQ(exit_code(vdos + drives + " Z:TKT D:PLAIN.TXT E:SCRAMBLE.DAT word"), 0);
  EXPECT_TRUE(out.exists("SCRAMBLE.DAT"));
  EXPECT_NE(exit_code(vdos + drives + " Z:TKT D:PLAIN.TXT D:COPY.DAT word"), 0);
  EXPECT_FALSE(in.exists("COPY.DAT"));
  EXPECT_NE(
      exit_code(vdos + drives + " --fault E=write-protected Z:TKT D:PLAIN.TXT E:NEW.DAT word"), 0);
  EXPECT_FALSE(out.exists("NEW.DAT"));
}

}  // namespace
}  // namespace vm_files_test
