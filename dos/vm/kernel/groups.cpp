// The kernel groups of the machine. A group file adds its group here, once.
#include "dos/vm/kernel/io_groups.h"
#include "dos/vm/kernel/kernel.h"

namespace vm {

std::span<const KernelGroup* const> kernel_groups() {
  static constexpr const KernelGroup* groups[] = {
      &memory_group,
      &process_group,
      &system_group,
      &errors_group,
      // The files group installs the machine's DosIo, which the other groups of input and
      // output use: it comes first of them.
      &files_group,
      &directories_group,
      &devices_group,
      &console_group,
      &clock_group,
  };
  return groups;
}

}  // namespace vm
