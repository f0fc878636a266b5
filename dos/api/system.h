// Vectors (25h, 35h), version (30h), extended error (59h), switch character (3700h, 3701h),
// Ctrl-Break state (3300h, 3301h), the list of lists (52h) and the Windows enhanced-mode check
// (INT 2Fh 1600h).
#pragma once
#include <cstdint>

#include "dos/api/platform.h"

namespace dos {

FarPtr get_vector(uint8_t n);
void set_vector(uint8_t n, FarPtr handler);

struct Version {
  uint8_t major;
  uint8_t minor;
  uint16_t ax;  // as reported: 1603h is the 3.22 case
};
Version version();

char switch_char();
void set_switch_char(char c);

bool break_checking();
void set_break_checking(bool on);

// The list of lists; the word before it is the segment of the first memory control block.
FarPtr list_of_lists();
uint16_t first_mcb();

// 59h: the error of the last INT 21h call (0 when it succeeded) with DOS's class, suggested
// action and locus; during INT 24h the critical error itself.
struct ExtendedError {
  uint16_t code;
  uint8_t error_class;
  uint8_t action;
  uint8_t locus;
};
ExtendedError extended_error();

// AL of INT 2Fh AX=1600h; Windows runs in enhanced mode when any of bits 0-6 is set.
uint8_t windows_mode();
inline bool windows_enhanced() {
  return (windows_mode() & 0x7F) != 0;
}

}  // namespace dos
