// QX's disk commands on drives that are not ready, write-protected, full or no unit at all, run
// from a batch file whose interpreter would otherwise ask "Abort, Retry, Fail?": the answers
// come back as result values, the question never reaches the screen, and the critical-error
// and Ctrl-C vectors are back when QX ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/vm/kernel/kernel.h"
#include "dos/vm/views.h"
#include "qx_machine.h"

namespace {

using qx_test::QxMachine;
using test_vm::mount_folder;
using vm::fs::Fault;

class QxDiskFaults : public ::testing::Test {
 protected:
  QxDiskFaults() {
    mount_folder(m.machine, 'D', {.folder = not_ready.path(), .fault = Fault::not_ready});
    mount_folder(m.machine, 'E',
                 {.folder = protected_disk.path(), .fault = Fault::write_protected});
    mount_folder(m.machine, 'F', {.folder = full.path(), .label = "FULL", .quota = 64 * 1024});
    mount_folder(m.machine, 'G', {.folder = no_unit.path(), .fault = Fault::invalid_unit});
    mount_folder(m.machine, 'H', {.folder = ready.path(), .label = "READY"});
    mount_folder(m.machine, 'I', {.folder = read_only.path(), .read_only = true});
    full.write("FILL.DAT", std::string(64 * 1024, 'f'));
    // Every end of a process: its INT 23h and INT 24h must be the ones it was started with.
    m.machine.kernel().set_before_each_call([this](dos::Regs& r) {
      if (r.ah != 0x4C) return;
      const auto psp = vm::psp_at(m.machine.memory(), m.machine.current_psp());
      if (m.machine.get_vector(0x24) != psp.critical_error_address() ||
          m.machine.get_vector(0x23) != psp.ctrl_break_address()) {
        ++vectors_left_changed;
      }
      ++ends;
    });
  }
  // What a command prints and the result value QX gives it.
  struct Answer {
    std::string command;
    std::string printed;
    std::string value;
  };
  // Each command run by QX from one batch file, its result value printed after its output;
  // answers what the batch file showed and what it should have shown.
  std::pair<std::string, std::string> run_all(const std::vector<Answer>& answers) {
    std::vector<std::string> lines{"@ECHO OFF"};
    std::string expected;
    for (const Answer& a : answers) {
      lines.push_back("QX -e\"=\" " + a.command);
      lines.push_back("ECHO.");
      expected += a.printed + "=" + a.value + "\r\n";
    }
    return {m.batch(lines).out, expected};
  }

  test_files::TempFolder not_ready{"qx-d"}, protected_disk{"qx-e"}, full{"qx-f"}, no_unit{"qx-g"},
      ready{"qx-h"}, read_only{"qx-i"};
  QxMachine m;
  int vectors_left_changed = 0;
  int ends = 0;
};

TEST_F(QxDiskFaults, DskReadyTellsEachKindOfDisk) {
  ready.write("QXTMP$$$.)0(", "left over");  // an earlier run's probe: no sign of protection
  const auto [out, expected] = run_all({
      {"DSKREADY D", "", "10"},  // not ready
      {"DSKREADY0 d:", "", "10"},
      {"DSKREADY E", "", "9"},  // write-protected
      {"DSKREADY0 E", "", "0"},
      {"DSKREADY F", "", "0"},   // full: a new empty file still fits
      {"DSKREADY G", "", "11"},  // no such unit
      {"DSKREADY0 G", "", "11"},
      {"DSKREADY I", "", "9"},  // a read-only folder
      {"DSKREADY0 I", "", "0"},
      {"DSKREADY H", "", "0"},
      {"DSKREADY Q", "", "11"},  // no drive Q:
      {"DSKREADY c:", "", "0"},
      {"DSKREADY", "", "0"},
  });
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.find("Abort"), std::string::npos);
  EXPECT_EQ(m.diagnostics, "");
  EXPECT_EQ(vectors_left_changed, 0);
  EXPECT_GT(ends, 13);
  // No probe is left behind, and the earlier one is untouched.
  EXPECT_FALSE(m.folder.exists("QXTMP$$$.)0("));
  EXPECT_FALSE(full.exists("QXTMP$$$.)0("));
  EXPECT_EQ(ready.read("QXTMP$$$.)0("), "left over");
}

TEST_F(QxDiskFaults, SizeLabelAndDirectoryCommandsFailQuietly) {
  const auto [out, expected] = run_all({
      {"LABEL D:", "", "255"},
      {"LABEL G:", "", "255"},
      {"LABEL F:", "FULL", "0"},
      {"LABEL H: READY", "", "0"},
      {"LABEL H: X*", "", "1"},
      {"VOLUMESERIAL D:", "", "255"},
      {"VOLUMESERIAL G:", "", "255"},
      {"SETVOLUMESERIAL E: 1234-5678", "", "255"},
      {"DSPDSKSIZE D", "", "65535"},
      {"DSPDSKFREE G", "", "65535"},
      {"CHKDSKSIZE 100 D", "", "65535"},
      {"DSPDSKSIZE F", "64", "0"},
      {"DSPDSKFREE F", "0", "0"},
      {"CHKDSKFREE 1 F", "", "1"},
      {"FILECOUNT D:", "", "255"},
      {"FILESIZE D:X.DAT", "", "255"},
      {"CURPATH D", "\\", "0"},
      {"GETFATR G:X", "", "255"},
      {"TEMPNAME E:\\", "", "255"},
      {"CDD G:\\", "", "1"},  // G: stays current; the batch file has ended
  });
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.find("Abort"), std::string::npos);
  EXPECT_EQ(vectors_left_changed, 0);
  EXPECT_EQ(m.diagnostics, "");
}

}  // namespace
