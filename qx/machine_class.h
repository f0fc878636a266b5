// The machine class, found by watching which BIOS interrupts DOS calls for function 0Bh (and,
// when that tells nothing, for 2Ch), and the machine code of the identification; the keyboard
// commands use the class for the shift keys.
#pragma once
#include <cstdint>

#include "qx/context.h"

namespace qx {

enum class MachineClass : uint8_t { pc98 = 0, int90 = 1, ibm = 2, none = 3 };

// Every vector the probe replaces is back as it was when this returns.
MachineClass machine_class(Qx& qx);

// 20h/21h (class 0), 14h/12h/11h/10h (class 1), 43h/41h/40h (class 2), 0 for none.
uint8_t machine_code(Qx& qx);
uint8_t machine_code(Qx& qx, MachineClass c);  // of a class already probed

// Function ah of BIOS interrupt n with DS:DI at buffer, whose size bytes are zeroed first: the
// carry flag it answers.
bool call_with_buffer(uint8_t n, uint8_t ah, uint8_t* buffer, uint8_t size);

}  // namespace qx
