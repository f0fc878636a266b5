// Restores that meet a full disk, a failing device or a lying header: nothing is left half
// written under its real name, a failed write is never taken for a console's ^Z, and a size that
// would wrap 32 bits is refused as disk full while the rest of the input is still restored.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/machine.h"
#include "files/test_files.h"
#include "kez/frontend/driver.h"
#include "kez_text.h"
#include "vm/folder_drive.h"

namespace kez_test {
namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::run_shell;
using test_files::write_file;

struct Outcome {
  int code;
  std::string err;
};

Outcome shell_in(const fs::path& dir, const std::string& command) {
  const std::string err = (dir / "err.txt").string();
  Outcome r{run_shell("cd '" + dir.string() + "' && " + command + " 2>'" + err + "'"),
            read_file(err)};
  fs::remove(err);
  return r;
}

// KEZ in a machine whose drive C: fills up after the first write to the restored file.
Outcome restore_onto_a_disk_that_fills(const fs::path& dir, const std::string& tail) {
  vm::Machine machine{vm::Settings{}};
  vm::CapturedOutput& captured = test_vm::folder_as_drive_c(machine, dir, std::nullopt);
  machine.install_program(kez_program, "KEZ.COM");
  auto* drive = dynamic_cast<vm::fs::DriveFs*>(vm::dos_io(machine).drive(2));
  bool written = false;
  machine.kernel().set_before_each_call([&](dos::Regs& r) {
    if (r.ah != 0x40 || r.bx < 5 || r.cx == 0) return;
    if (written) drive->set_fault(vm::fs::Fault::disk_full);
    written = true;
  });
  vm::RunResult run = machine.run("Z:\\KEZ.COM", tail);
  return {run.code, captured.text};
}

TEST(KezRestoreFaults, AFullDiskLeavesNoTruncatedFileUnlessKeptByKp) {
  const struct {
    const char* switches;
    bool kept;
    const char* says;
  } cases[] = {{"/R", false, "output file is deleted."},
               {"/R /KP", true, "output file is kept because /kp was specified."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    const test_files::TempFolder folder("kez_full");
    write_file(folder.path() / "MAIL.TXT", join(kez_volumes(random_bytes(300000, 3), {})[0]));
    const Outcome r =
        restore_onto_a_disk_that_fills(folder.path(), std::string(" MAIL.TXT ") + c.switches);
    EXPECT_EQ(r.code, 255);
    EXPECT_NE(r.err.find("file write error."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(fs::exists(folder.path() / "TEST.BIN"), c.kept);
  }
}

// The full device answers every write with an error: that is a write error, not a console
// that stopped at ^Z, and the run does not end with 0.
TEST(KezRestoreFaults, AFailedWriteToADeviceIsAWriteError) {
  const test_files::TempFolder folder("kez_devfull");
  write_file(folder.path() / "mail.txt", join(kez_volumes(random_bytes(5000, 4), {})[0]));
  ASSERT_EQ(::mknod((folder.path() / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const Outcome r = shell_in(folder.path(), std::string(KEZ_COMMAND) + " mail.txt -r -so > full");
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("file write error."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("^Z is detected"), std::string::npos) << r.err;
}

#ifdef VDOS_COMMAND
// Volume 2 of 2 of a file of FFFFFEFCh bytes: with its ID block it needs 2^32 bytes, which
// does not fit the 64 KB disk. The kez file after it in the same mail is still restored.
TEST(KezRestoreFaults, ASizeThatWouldWrapIsDiskFullAndTheRestIsRestored) {
  const test_files::TempFolder folder("kez_wrap");
  Bytes small = random_bytes(100, 5);
  KezOptions lying;
  lying.name = "HUGE    BIN";
  kez::format::HeaderFields f = header_fields(small, lying);
  f.file_size = 0xFFFFFEFCu;
  f.volume_size = 0x80000000u;
  f.volume = 2;
  f.flags |= kez::format::header_flag_volume_crc16;
  const std::string record = header_record_text(f);
  KezOptions good;
  good.name = "GOOD    BIN";
  const Bytes good_file = random_bytes(2000, 6);
  write_file(folder.path() / "MAIL.TXT", "<<< huge >>>\r\n" + record + "\r\n" + record + "\r\n" +
                                             record + "\r\n" +
                                             join(kez_volumes(good_file, good)[0]) + "\r\n");
  const Outcome r = shell_in(
      folder.path(), std::string(VDOS_COMMAND) + " --quota C=64K KEZ MAIL.TXT /R > out.txt");
  const std::string out = read_file(folder.path() / "out.txt") + r.err;
  EXPECT_NE(out.find("disk full [ 4294967296 bytes ]"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(folder.path() / "HUGE.#00"));
  EXPECT_TRUE(read_file(folder.path() / "GOOD.BIN") ==
              std::string(good_file.begin(), good_file.end()));
  EXPECT_EQ(r.code, 2);  // a file failed: the run ended normally, not every file was restored
}
#endif

}  // namespace
}  // namespace kez_test

namespace kez_test {
namespace {

// A header name holding ESC "[8m" would hide everything the terminal shows after it: the
// progress line, the messages and the heading on standard output show it as "_[8m".
TEST(KezRestoreFaults, ControlBytesOfANameNeverReachTheTerminal) {
  const test_files::TempFolder folder("kez_escape");
  KezOptions o;
  o.name =
      "\x1B[8m    \x07\x1B"
      "B";
  const Bytes file = random_bytes(3000, 7);
  write_file(folder.path() / "mail.txt", join(kez_volumes(file, o)[0]));
  // With -so the restored bytes go to standard output and the heading with the messages.
  const Outcome r =
      shell_in(folder.path(), std::string(KEZ_COMMAND) + " mail.txt -r -so > out.txt");
  const std::string out = read_file(folder.path() / "out.txt");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
  EXPECT_TRUE(out == std::string(file.begin(), file.end()));
  EXPECT_NE(r.err.find("*** '_[8m.__b'(m) from 'mail.txt' ***"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("_[8m.__b"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kez_test
