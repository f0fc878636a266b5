#include "dos/vm/fcb.h"

#include "dos/api/shift_jis.h"

#include <string_view>

#include "dos/vm/fs/dos_names.h"

namespace vm {

namespace {

bool is_separator(uint8_t c) {
  return std::string_view(":.;,=+\t ").find(char(c)) != std::string_view::npos;
}

bool is_terminator(uint8_t c) {
  return c < 0x21 || std::string_view(".\"/\\[]:|<>+=;,").find(char(c)) != std::string_view::npos;
}

uint8_t upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

// Reads up to width characters of a name field into the FCB; '*' fills the rest with '?'.
// Returns whether a wildcard was seen and whether anything was read.
struct FieldRead {
  bool wildcard = false;
  bool present = false;
};

FieldRead read_field(Memory& mem, FarPtr& p, FarPtr field, uint8_t width, bool keep) {
  FieldRead f;
  uint8_t out[8];
  uint8_t n = 0;
  for (;;) {
    uint8_t c = mem.read8(p);
    if (is_terminator(c)) break;
    p = p + 1;
    f.present = true;
    if (c == '*') {
      while (n < width) out[n++] = '?';
      f.wildcard = true;
      continue;
    }
    // A Shift-JIS pair is one character: its second byte is neither a terminator nor a letter.
    uint8_t second = mem.read8(p);
    if (dos::is_sjis_pair(c, second)) {
      p = p + 1;
      if (n + 2 <= width) {
        out[n++] = c;
        out[n++] = second;
      }
      continue;
    }
    if (c == '?') f.wildcard = true;
    if (n < width) out[n++] = upper(c);
  }
  if (!f.present && keep) return f;
  while (n < width) out[n++] = ' ';
  mem.write(field, out, width);
  return f;
}

}  // namespace

FcbParse parse_fcb_name(Memory& mem, FarPtr text, FarPtr fcb, uint8_t control,
                        const std::function<bool(uint8_t)>& drive_exists) {
  FarPtr p = text;
  while (mem.read8(p) == ' ' || mem.read8(p) == '\t') p = p + 1;
  if (control & fcb_parse::skip_leading_separators) {
    if (is_separator(mem.read8(p))) p = p + 1;
    while (mem.read8(p) == ' ' || mem.read8(p) == '\t') p = p + 1;
  }
  uint8_t result = 0;
  uint8_t letter = upper(mem.read8(p));
  if (letter >= 'A' && letter <= 'Z' && mem.read8(p + 1) == ':') {
    uint8_t drive = uint8_t(letter - 'A' + 1);
    mem.write8(fcb, drive);
    if (!drive_exists(drive)) result = 0xFF;
    p = p + 2;
  } else if (!(control & fcb_parse::keep_drive)) {
    mem.write8(fcb, 0);
  }
  bool wildcard = read_field(mem, p, fcb + 1, 8, control & fcb_parse::keep_name).wildcard;
  if (mem.read8(p) == '.') {
    p = p + 1;
    wildcard |= read_field(mem, p, fcb + 9, 3, false).wildcard;
  } else if (!(control & fcb_parse::keep_extension)) {
    mem.fill(fcb + 9, ' ', 3);
  }
  if (result == 0 && wildcard) result = 1;
  return FcbParse{result, p};
}

}  // namespace vm
