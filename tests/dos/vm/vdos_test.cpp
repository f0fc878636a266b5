// The vdos command as a process: its answers when there is nothing it can run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
  int code;
  std::string output;
};

Outcome run_vdos(const std::string& args) {
  std::string command = std::string(VDOS_PATH) + " " + args + " 2>&1";
  Outcome o{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return o;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) o.output.append(buffer, n);
  int status = pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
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
      {"NOSUCH A B", 127, "cannot run NOSUCH: file not found"},
      {"Q:\\\\DIR\\\\X.COM", 127, "path not found"},
  };
  for (const Case& c : cases) {
    Outcome o = run_vdos(c.args);
    EXPECT_EQ(o.code, c.code) << c.args;
    EXPECT_NE(o.output.find(c.text), std::string::npos) << c.args << ": " << o.output;
  }
}

}  // namespace
