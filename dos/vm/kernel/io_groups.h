// The kernel groups of the machine's input and output, listed in groups.cpp.
#pragma once
#include "dos/vm/kernel/kernel.h"

namespace vm {

extern const KernelGroup files_group;        // files.cpp
extern const KernelGroup directories_group;  // directories.cpp
extern const KernelGroup devices_group;      // devices.cpp
extern const KernelGroup console_group;      // console.cpp
extern const KernelGroup clock_group;        // clock_group.cpp

}  // namespace vm
