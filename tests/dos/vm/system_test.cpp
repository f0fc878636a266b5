// System services as machine settings decide them, and machines side by side.
#include "dos/api/system.h"

#include "dos/api/process.h"
#include "harness.h"

namespace vm_test {
namespace {

class SystemProbe {
 public:
  uint8_t main(const dos::Startup&) {
    record(dos::version().ax);
    record(uint16_t(dos::switch_char()));
    dos::set_switch_char('-');
    record(uint16_t(dos::switch_char()));
    record(dos::break_checking());
    dos::set_break_checking(true);
    record(dos::break_checking());
    record(dos::windows_mode());
    record(dos::first_mcb());
    record(dos::get_vector(0x21).seg == dos::list_of_lists().seg);
    return 0;
  }
};
DOS_PROGRAM(SystemProbe, system_probe)

struct SettingsCase {
  vm::DosVersion version;
  char switch_char;
  bool windows;
  uint16_t conventional_start;
  std::vector<uint16_t> expected;
};

class SystemServices : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SystemServices, AnswerAsTheMachineIsSet) {
  const SettingsCase& c = GetParam();
  vm::Settings s;
  s.dos_version = c.version;
  s.switch_char = c.switch_char;
  s.windows_enhanced = c.windows;
  s.conventional_start = c.conventional_start;
  Log log;
  current_log = &log;
  vm::Machine m(s);
  m.install_program(system_probe, "PROBE.COM");
  EXPECT_EQ(m.run("PROBE.COM").code, 0);
  EXPECT_EQ(log.values, c.expected);
  EXPECT_EQ(m.switch_char(), '-');  // changed by 3701h for the rest of the machine's life
  current_log = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SystemServices,
    ::testing::Values(
        SettingsCase{{3, 30}, '/', false, 0x0300, {0x1E03, '/', '-', 0, 1, 0, 0x0300, 1}},
        SettingsCase{{5, 0}, '-', true, 0x0400, {0x0005, '-', '-', 0, 1, 3, 0x0400, 1}},
        SettingsCase{{6, 22}, '/', false, 0x0300, {0x1606, '/', '-', 0, 1, 0, 0x0300, 1}},
        SettingsCase{{3, 22}, '/', true, 0x0300, {0x1603, '/', '-', 0, 1, 3, 0x0300, 1}}));

TEST(Machines, RunSideBySideWithoutSharingState) {
  Log log;
  current_log = &log;
  vm::Settings old_dos;
  old_dos.dos_version = {3, 30};
  vm::Machine first(old_dos), second;
  first.install_program(system_probe, "PROBE.COM");
  second.install_program(system_probe, "PROBE.COM");
  EXPECT_EQ(first.run("PROBE.COM").code, 0);
  EXPECT_EQ(second.run("PROBE.COM").code, 0);
  ASSERT_EQ(log.values.size(), 16u);
  EXPECT_EQ(log.values[0], 0x1E03);
  EXPECT_EQ(log.values[8], 0x0005);
  EXPECT_EQ(log.values[9], '/');  // the first machine's 3701h did not reach the second
  EXPECT_EQ(vm::Machine::running(), nullptr);
  current_log = nullptr;
}

}  // namespace
}  // namespace vm_test
