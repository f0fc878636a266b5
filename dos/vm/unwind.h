// The machine's internal ways of leaving native code. They never reach program code's view:
// program code neither throws nor catches, it only sees its calls not come back.
#pragma once
#include <cstdint>

#include "dos/api/platform.h"

namespace vm {

// A process has ended; caught by the exec that started it.
struct ProcessEnded {
  uint16_t psp;
};

// The root process has ended; caught by Machine::run.
struct RootEnded {};

// dos::jump from native code: control continues at regs.cs:ip in the executor that entered the
// innermost native code.
struct JumpTo {
  dos::Regs regs;
};

}  // namespace vm
