// vdos as a process under faults: no drive fault, program or input ends the host process
// other than through DOS's own termination (an exit code, never an abort).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "files/test_files.h"
#include "temp_folder.h"

namespace vm_files_test {
namespace {

const std::string vdos = VDOS;

TEST(VdosFaults, ADriveThatIsNotReadyEndsTheProgramNotTheHost) {
  TempFolder folder;
  folder.write("IN.BIN", "data");
  const std::string err = (folder.path() / "err.txt").string();
  const struct {
    const char* command;
    int code;
  } cases[] = {
      {" --fault C=not-ready TKT IN.BIN O.BIN PW", 4},  // the input cannot be opened
      {" --fault C=not-ready Z:TKT IN.BIN O.BIN PW", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const int code = test_files::run_shell("cd '" + folder.path().string() + "' && " + vdos +
                                           c.command + " >/dev/null 2>'" + err + "'");
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(test_files::read_file(err).find("terminate"), std::string::npos);
  }
}

}  // namespace
}  // namespace vm_files_test
