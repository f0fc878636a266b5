// The system's programs, as the system drive of vdos holds them.
#pragma once
#include "dos/vm/machine.h"

namespace vdos {

void install_system_programs(vm::Machine& machine);

}  // namespace vdos
