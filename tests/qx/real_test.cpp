// QX.COM, the real-mode build, run in DOSBox beside the virtual machine's QX: the same
// command lines give the same printed bytes and exit codes in both places.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "dosbox_session.h"
#include "qx_machine.h"

namespace {

const std::vector<std::string> tails = {
    " -e CALC 2+3*4",
    " -e CALC 3*-2",
    " -e CALC (1+2",
    " -e CALC 65536",
    " -e CALC " + std::string(38, '(') + "1" + std::string(38, ')'),
    " -e CALC " + std::string(100, '('),
    // The deepest stack: an expression as deep as allowed inside a PRINTF inside PRINTF.
    " PRINTF <%s> PRINTF(%d " + std::string(39, '(') + "7" + std::string(39, ')') + ")",
    " STRLEN \"ab c\" def",
    " STRUPR abc \"def",
    " STRMID abcdef 3 2",
    " STRCHR2 a;b;c;d ; 1 2",
    " STRTOKPATHNAME C:\\DOS\\SYS.CFG.BAK",
    " ADDBACKSLASH C:\\DOS",
    " PRINTF value=%5d\\n 42",
    " PRINTF %s:%X STRUPR(abc) 255",
    " PRINTF <%s> PRINTF(%d-%d 1 2)",
    " -e -sX STRCMP abc ABC",
    " -1",
    " -?",
    " -i -e CALC 1",
    " -x",
    " XYZ",
};

TEST(Real, DosBoxAndTheMachineAgree) {
  char pattern[] = "/tmp/qx_real_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  dosbox::Session s(dir);
  s.install(QX_COM);
  std::vector<size_t> cases;
  for (const auto& t : tails) cases.push_back(s.add("QX.COM", t));
  s.run();
  qx_test::QxMachine m;
  for (size_t i = 0; i < tails.size(); ++i) {
    const dosbox::Outcome& real = s.outcome(cases[i]);
    ASSERT_EQ(real.error, "") << tails[i];
    auto vm = m.qx(tails[i]);
    // Error reports go through INT 29h, to the screen, past the captured handles.
    if (vm.code == 255 && vm.out.starts_with("\a")) vm.out.clear();
    EXPECT_EQ(real.out, vm.out) << tails[i];
    EXPECT_EQ(real.exit_code, vm.code) << tails[i];
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
