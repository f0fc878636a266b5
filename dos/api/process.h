// Processes: load and execute (4B00h), return code (4Dh), the current PSP (50h, 51h, 62h).
// Ending a process is dos::exit (platform.h).
#pragma once
#include <cstdint>

#include "dos/api/platform.h"
#include "dos/api/result.h"

namespace dos {

// Room for the EXEC parameter block in far memory (a member of the program's instance).
struct ExecBlock {
  uint8_t bytes[14];
};

// Loads and executes the program at path (ASCIIZ) with the command tail at tail (count byte,
// text, CR) and the environment block environment (0: a copy of ours); returns when it has
// ended. The parameter block is built in block. Null FCB addresses let the machine parse the
// FCBs from the tail.
Status exec(FarPtr path, FarPtr tail, uint16_t environment, ExecBlock& block,
            FarPtr fcb1 = FarPtr{0, 0}, FarPtr fcb2 = FarPtr{0, 0});
// The same with a parameter block of one paragraph allocated for the call.
Status exec(FarPtr path, FarPtr tail, uint16_t environment = 0);
// With a parameter block the caller has filled.
Status exec_with_parameters(FarPtr path, FarPtr parameters);

enum class TerminationKind : uint8_t {
  normal = 0,
  ctrl_break = 1,
  critical_error = 2,
  resident = 3
};

struct ReturnCode {
  uint8_t code;
  TerminationKind kind;
};
// Ends the process but keeps paragraphs of its PSP block and all its other memory (31h), so
// the handlers it installed stay.
[[noreturn]] void keep_resident(uint8_t code, uint16_t paragraphs);

// How the last child ended (4Dh).
ReturnCode return_code();

// The current process as DOS sees it.
uint16_t current_psp();              // 62h
void set_current_psp(uint16_t psp);  // 50h

}  // namespace dos
