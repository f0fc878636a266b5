// The vdos command as a process: its answers when there is nothing it can run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "files/test_files.h"

namespace {

using Outcome = test_files::Captured;

// What vdos printed (standard error too, unless only_stdout) and its exit code.
Outcome run_vdos(const std::string& args, bool only_stdout = false) {
  return test_files::run_captured(std::string(VDOS_PATH) + " " + args +
                                  (only_stdout ? " 2>/dev/null" : " 2>&1"));
}

TEST(VdosCommand, AnswersBadCommandLinesAndMissingPrograms) {
  struct Case {
    const char* args;
    int code;
    const char* text;
  } cases[] = {
      {"-c", 2, "usage: vdos"},
      {"< /dev/null", 0, "C:\\>"},  // no program: the DOS prompt, ended by the end of input
      {"--bogus", 2, "unknown option --bogus"},
      // DOS's message, then a failure the host's shell sees.
      {"NOSUCH A B", 127, "Bad command or file name"},
      {"NOSUCH.BAT", 127, "Bad command or file name"},
      {"Q:\\\\DIR\\\\X.COM", 127, "Bad command or file name"},
  };
  for (const Case& c : cases) {
    Outcome o = run_vdos(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_NE(o.output.find(c.text), std::string::npos) << c.args << ": " << o.output;
  }
}

TEST(VdosCommand, HelpAndVersionOnStandardOutput) {
  Outcome help = run_vdos("--help", true);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.output.find("usage: vdos"), 0u) << help.output;
  EXPECT_NE(help.output.find("--env NAME=VALUE"), std::string::npos);
  Outcome version = run_vdos("--version", true);
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output.find("vdos "), 0u) << version.output;
}

TEST(VdosCommand, EnvSetsAndCopiesVariables) {
  ::setenv("VDOS_TEST_VALUE", "from the host", 1);
  Outcome o = run_vdos("--env tz=JST-9 --env VDOS_TEST_VALUE --env PATH= -c SET", true);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.output.find("TZ=JST-9\r\n"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("VDOS_TEST_VALUE=from the host\r\n"), std::string::npos) << o.output;
  EXPECT_EQ(o.output.find("PATH="), std::string::npos) << o.output;
  EXPECT_EQ(run_vdos("--env =x").code, 2);
}

TEST(VdosCommand, ANameWithoutExtensionFindsABatchFile) {
  test_files::TempFolder folder("vdostest");
  folder.write("GO.BAT", "@echo off\r\necho ran %1\r\n");
  Outcome o = run_vdos("--drive C=" + folder.path().string() + " GO x", true);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.output, "ran x\r\n");
}

}  // namespace
