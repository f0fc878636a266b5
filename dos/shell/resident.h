// The interpreter's resident image: the code bytes through which other programs (a batch
// launcher, a batch utility) find its live variables, and the variables themselves. Programs
// search this code for fixed byte sequences and read the variables' addresses out of the
// instructions at fixed distances, so the bytes below are an interface, not decoration.
//
// Meaning of the variables that only this image names:
// - batch state byte: bit 0 is the echo of batch lines (ECHO ON/OFF set and clear it; it is
//   read before every batch line is shown). It starts from the prompt's echo state before the
//   batch file is searched, so a program that clears bit 0 at that search runs the whole batch
//   file with echo off. Other bits are zero.
// - INT 2Eh run flags (byte): bit 1 set = a batch file started by a line given through INT 2Eh
//   is left to the command loop: the call returns at once and the batch runs once the caller
//   has ended (DOS's behaviour, the default). Clear = the call runs that batch file to its end
//   (nested like CALL, so a batch file that was running goes on afterwards) and then returns.
//   The other bits are zero, so clearing the byte and clearing bit 1 mean the same.
// - INT 2Eh batch block (word): the segment of the batch block that a line given through INT
//   2Eh started, 0 = none. The interpreter clears it when that batch file ends and releases
//   the block; whoever made the call releases a block still named here after the call.
// - INT 2Eh stack (word): 0 = the line runs on the caller's stack; otherwise it runs on
//   (resident segment):this value, so that the interpreter's DOS calls during the run carry its
//   own stack segment (FFF0h: the top of its 64 KiB). Callers must not count on getting their
//   registers back; this interpreter does give back SS:SP.
// - INT 2Eh frame (three words): the caller's IP, CS and flags, popped there by the entry and
//   used to return. A nested call overwrites them; a caller that may be nested saves them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/api/platform.h"

namespace shell {

// The version cases of the resident code. DOS 3.22 is told apart by AX = 1603h from 30h.
enum class ResidentCase : uint8_t { below_5, from_5, dos_3_22 };
ResidentCase resident_case(uint16_t version_ax);

// Segments the code refers to. psp holds the environment word (PSP:2Ch) and the batch segment
// variable; resident holds everything else; stack is the SS of the interpreter's DOS calls.
struct ResidentSegments {
  uint16_t psp;
  uint16_t resident;
  uint16_t stack;
};

// Offset of the 32-bit batch position inside a batch block (must stay below FEh: the code
// that seeks to it encodes the high word's offset in one byte).
inline constexpr uint16_t batch_position_offset = 4;

// Where each piece lies, as an index into the code span given to build_resident.
struct ResidentMap {
  uint16_t size;  // bytes used
  uint16_t psp_word;
  uint16_t resident_word;
  uint16_t far_table;
  uint16_t return_code;
  uint16_t batch_state;
  uint16_t batch_segment;
  uint16_t int2e_entry;
  uint16_t int2e_frame;
  uint16_t int2e_flags;
  uint16_t int2e_batch;
  uint16_t int2e_stack;
};

inline constexpr uint16_t resident_capacity = 256;

// Writes the resident code and initial variables into code, whose first byte lies at the
// linear address code_linear (inside all three segments' 64 KiB). int2e_trap is the native
// entry the INT 2Eh entry jumps to after storing the caller's frame.
ResidentMap build_resident(std::span<uint8_t> code, uint32_t code_linear,
                           const ResidentSegments& segments, ResidentCase version_case,
                           dos::FarPtr int2e_trap);

// Default of the INT 2Eh run flags.
inline constexpr uint8_t int2e_flag_leave_batch = 0x02;
// Batch state byte.
inline constexpr uint8_t batch_state_echo = 0x01;

}  // namespace shell
