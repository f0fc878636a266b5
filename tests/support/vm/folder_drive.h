// Drives on host folders, and a machine whose current drive C: is a host folder and whose
// console is captured: how the programs' tests run them on the host's files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace test_vm {

// Mounts drive letter on the folder the options name; the answer is the drive, for a test that
// injects faults or looks at it afterwards.
inline vm::fs::DriveFs& mount_folder(vm::Machine& machine, char letter,
                                     vm::fs::MountOptions options) {
  auto drive = std::make_unique<vm::fs::DriveFs>(std::move(options));
  vm::fs::DriveFs& mounted = *drive;
  vm::dos_io(machine).mount(letter, std::move(drive));
  return mounted;
}

// quota: bytes the drive has room for; none = the host's free space. The answer is the console
// text the machine keeps.
inline vm::CapturedOutput& folder_as_drive_c(vm::Machine& machine,
                                             const std::filesystem::path& folder,
                                             std::optional<uint64_t> quota) {
  mount_folder(machine, 'C', {.folder = folder, .quota = quota});
  vm::DosIo& io = vm::dos_io(machine);
  io.set_current_drive(2);
  auto console = std::make_unique<vm::CapturedOutput>();
  vm::CapturedOutput& captured = *console;
  io.set_console_output(std::move(console));
  return captured;
}

}  // namespace test_vm
