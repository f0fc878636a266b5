// The kernel groups of the machine. A group file adds its group here, once.
#include "dos/vm/kernel/kernel.h"

namespace vm {

std::span<const KernelGroup* const> kernel_groups() {
  static constexpr const KernelGroup* groups[] = {
      &memory_group,
      &process_group,
      &system_group,
  };
  return groups;
}

}  // namespace vm
