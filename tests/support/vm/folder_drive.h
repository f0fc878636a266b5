// A machine whose current drive C: is a host folder and whose console is captured: how the
// programs' tests run them on the host's files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace test_vm {

// quota: bytes the drive has room for; none = the host's free space. The answer is the console
// text the machine keeps.
inline vm::CapturedOutput& folder_as_drive_c(vm::Machine& machine,
                                             const std::filesystem::path& folder,
                                             std::optional<uint64_t> quota) {
  vm::DosIo& io = vm::dos_io(machine);
  vm::fs::MountOptions mount;
  mount.folder = folder;
  mount.quota = quota;
  io.mount('C', std::make_unique<vm::fs::DriveFs>(mount));
  io.set_current_drive(2);
  auto console = std::make_unique<vm::CapturedOutput>();
  vm::CapturedOutput& captured = *console;
  io.set_console_output(std::move(console));
  return captured;
}

}  // namespace test_vm
