// Parsing a file name into a file control block, as function 2901h and the loader do it.
#pragma once
#include <cstdint>
#include <functional>

#include "dos/vm/memory.h"

namespace vm {

struct FcbParse {
  uint8_t result;  // 00h no wildcard, 01h wildcard present, FFh invalid drive
  FarPtr stop;     // first byte not parsed
};

// Control bits of AL for function 29h.
namespace fcb_parse {
inline constexpr uint8_t skip_leading_separators = 0x01;
inline constexpr uint8_t keep_drive = 0x02;
inline constexpr uint8_t keep_name = 0x04;
inline constexpr uint8_t keep_extension = 0x08;
}  // namespace fcb_parse

// drive_exists(n) tells whether drive n (1 = A) exists.
FcbParse parse_fcb_name(Memory& mem, FarPtr text, FarPtr fcb, uint8_t control,
                        const std::function<bool(uint8_t)>& drive_exists);

}  // namespace vm
