// Shift-JIS double-byte characters, the one rule every program and the machine read them by.
#pragma once
#include <cstdint>

namespace dos {

// A lead byte opens a double-byte character: the byte after it is part of the character and is
// never read on its own (a trail 5Ch is no path separator, 7Ch no pipe).
constexpr bool is_sjis_lead(uint8_t c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The second byte of a double-byte character: 40h to FCh except 7Fh. A lead byte followed by
// anything else is a lone byte, not a pair.
constexpr bool is_sjis_trail(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Whether text[i] and text[i + 1] form one double-byte character.
constexpr bool is_sjis_pair(uint8_t lead, uint8_t trail) {
  return is_sjis_lead(lead) && is_sjis_trail(trail);
}

}  // namespace dos
