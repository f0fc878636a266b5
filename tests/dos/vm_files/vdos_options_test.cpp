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
  for (const char* options : {"--drive C",
                              "--drive 1=/tmp",
                              "--drive X=/no/such/folder",
                              "--fault C=broken",
                              "--quota C=12Q",
                              "--serial C=12345678",
                              "--serial C=12G4-5678",
                              "--dos-version five",
                              "--switch-char",
                              "--keys-file /no/such/file",
                              "--machine-class 3",
                              "--machine-model 99",
                              "--machine-class 0 --machine-model 40",
                              "--video-mode 200",
                              "--clock 2024-13-01T00:00:00",
                              "--clock tomorrow",
                              "--env-size 100",
                              "--env-size 40000",
                              "--keys '\\{meta}'",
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

// A disk set up the way a batch file should find it: serial number, quota, label and faults
// as QX and ATTRIB on the system drive see them.
TEST(VdosOptions, DiskOptionsAsProgramsSeeThem) {
  TempFolder c, d;
  c.write("X.TXT", "x");
  const std::string in_c = "cd '" + c.path().string() + "' && " + vdos;
  const std::string with_d = " --drive D=" + d.path().string();
  const struct {
    std::string options_and_command;
    std::string out;
    int code;
  } cases[] = {
      {" --serial C=1234-abcd QX VOLUMESERIAL", "1234-ABCD", 0},
      {" --serial c:=0BAD-F00D QX VOLUMESERIAL C: 0bad-f00d", "", 0},
      {with_d + " --quota D=360K QX DSPDSKSIZE D", "360", 0},
      {with_d + " --label D=MYDISK QX LABEL D:", "MYDISK", 0},
      {with_d + " --fault D=not-ready QX DSKREADY D", "", 10},
      {with_d + " --fault D=write-protected QX DSKREADY D", "", 9},
      {with_d + " --fault D=invalid-unit QX DSKREADY D", "", 11},
      {with_d + " --fault D=disk-full QX CHKDSKFREE 1 D", "", 1},
      {" ATTRIB +R +H X.TXT", "", 0},
      {" ATTRIB X.TXT", "A   HR     C:\\X.TXT\r\n", 0},
  };
  for (const auto& k : cases) {
    const std::string out = (c.path() / "out.txt").string();
    const int code = test_files::run_shell(in_c + k.options_and_command + " > '" + out + "'");
    EXPECT_EQ(code, k.code) << k.options_and_command;
    EXPECT_EQ(c.read("out.txt"), k.out) << k.options_and_command;
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace vm_files_test
