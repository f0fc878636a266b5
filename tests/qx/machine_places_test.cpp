// QX's machine commands in two places: the real-mode QX.COM in DOSBox (an IBM PC compatible
// with its own BIOS, DOS 5.00) against QX in the virtual machine set up the same way. The
// answers a PC's BIOS and DOS give must be the machine's answers too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dosbox_session.h"
#include "qx_machine.h"

namespace {

namespace fs = std::filesystem;

// Commands whose answers do not depend on the moment or the host: no clock, no drives, not the
// memory size (DOSBox keeps 1 KB for its BIOS). Not the machine class either: DOSBox's own DOS
// reads keys and the time without calling the BIOS through its vectors, so QX finds no class
// there, where MS-DOS on a PC calls INT 16h and INT 1Ah as the virtual machine does.
const char* const tails[] = {
    " GETDOSVER",         " INT 21 R=AL AH=30", " INT 21 AH=2 DL=41", " -e PEEK W 0040 0013",
    " PEEK 0040 0049",    " OUTPORT 70 0D",     " INPORT 71",         " INPORT 300",
    " -e INPORT W 300",   " KEYBUFF",           " CHKMEMFREE 65535",  " CHKMEMSIZE 600",
    " POKE 0040 00F0 5A", " PEEK 0040 00F0",    " INT 10 AH=F R=AL",
};

TEST(QxMachinePlaces, DosBoxAndTheVirtualMachineAgree) {
  char pattern[] = "/tmp/qx_places_XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  std::vector<size_t> cases;
  {
    dosbox::Session session(folder);
    session.install(QX_COM);
    for (const char* tail : tails) cases.push_back(session.add("QX.COM", tail));
    session.run();
    qx_test::QxMachine vm;
    for (size_t i = 0; i < std::size(tails); ++i) {
      SCOPED_TRACE(tails[i]);
      const dosbox::Outcome& real = session.outcome(cases[i]);
      ASSERT_EQ(real.error, "");
      qx_test::Run here = vm.qx(tails[i]);
      EXPECT_EQ(here.code, real.exit_code);
      EXPECT_EQ(here.out, real.out);
    }
  }
  fs::remove_all(folder);
}

}  // namespace
