// The machine's own messages name the host command it runs in: under kez or tkt a fault is
// reported as theirs, not as vdos's.
#include <gtest/gtest.h>

#include "dos/api/files.h"
#include "harness.h"

namespace vm_test {
namespace {

// Hands DOS a name on its own stack, outside DOS memory: a fault the machine reports.
class Stray {
 public:
  uint8_t main(const dos::Startup&) {
    char name[8] = "A.TXT";
    (void)dos::remove(name);
    return 0;
  }
};
DOS_PROGRAM(Stray, stray_program)

vm::Settings named(const char* command) {
  vm::Settings s;
  s.command_name = command;
  return s;
}

class KezDiagnostics : public MachineTest {
 public:
  KezDiagnostics() : MachineTest(named("kez")) {}
};

TEST_F(KezDiagnostics, AFaultIsReportedUnderTheHostCommandsName) {
  install(stray_program, "STRAY.COM");
  machine.run("STRAY.COM");
  EXPECT_TRUE(diagnostics.starts_with("kez: fault in ")) << diagnostics;
  EXPECT_EQ(diagnostics.find("vdos:"), std::string::npos) << diagnostics;
}

}  // namespace
}  // namespace vm_test
