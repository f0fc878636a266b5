// The input and output options of vdos, run as a process: drives on folders (read-only too),
// faults, and the answers to malformed options.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "temp_folder.h"
#include "terminal/terminal.h"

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
        "--switch-char", "--keys-file /no/such/file", "--machine-class 3", "--machine-model 99",
        "--machine-class 0 --machine-model 40", "--video-mode 200", "--clock 2024-13-01T00:00:00",
        "--clock tomorrow", "--env-size 100", "--env-size 40000", "--keys '\\{meta}'",
        "--keys '\\[soon]'"}) {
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

TEST(VdosOptions, AVirtualClockStampsTheFilesWritten) {
  TempFolder c;
  std::string drive = " --drive C=" + c.path().string();
  EXPECT_EQ(exit_code(vdos + drive + " --clock 1996-12-05T09:05:07 -c \"ECHO x > A.TXT\""), 0);
  struct stat st {};
  ASSERT_EQ(::stat((c.path() / "A.TXT").c_str(), &st), 0);
  std::tm t{};
  localtime_r(&st.st_mtime, &t);
  EXPECT_EQ(t.tm_year, 96);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 5);
  EXPECT_EQ(t.tm_hour * 60 + t.tm_min, 9 * 60 + 5);
}

// COMMAND /E:n as DOS has it: the primary interpreter's block is that size, never more.
TEST(VdosOptions, EnvironmentSizeOfThePrimaryInterpreter) {
  TempFolder c;
  const std::string fifty(50, 'x');
  c.write("FILL.BAT",
          "@SET A=" + fifty + "\r\n@SET B=" + fifty + "\r\n@SET C=" + fifty + "\r\n@SET\r\n");
  std::string run = vdos + " --drive C=" + c.path().string();
  std::string small = test_terminal::output_of(run + " --env-size 160 FILL.BAT");
  EXPECT_NE(small.find("Out of environment space"), std::string::npos) << small;
  EXPECT_NE(small.find("COMSPEC=Z:\\COMMAND.COM\r\nPATH=Z:\\\r\nA="), std::string::npos) << small;
  std::string large = test_terminal::output_of(run + " --env-size 1000 FILL.BAT");
  EXPECT_EQ(large.find("Out of environment space"), std::string::npos) << large;
  EXPECT_NE(large.find("C=" + fifty), std::string::npos) << large;
}

}  // namespace
}  // namespace vm_files_test
