// Byte-level text helpers: Shift-JIS aware scans, case rules and the number formats of messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/api/shift_jis.h"

namespace kez {

// The one Shift-JIS lead-byte rule of the programs.
using dos::is_sjis_lead;

constexpr bool is_ascii_letter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr int ascii_lower(int c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
constexpr int ascii_upper(int c) {
  return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}
constexpr bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

// First position of an ASCII byte, stepping over the second byte of each Shift-JIS pair.
size_t find_byte(std::string_view s, char c);
// Whether s ends with a backslash or slash that is not the second byte of a pair.
bool ends_with_separator(std::string_view s);
// Length of the directory part: up to and including the last backslash, slash or colon.
size_t directory_part_length(std::string_view path);

// Lower-case display form: A-Z become a-z (not the second byte of a pair), blanks are left out.
// Returns the length written; out must have room for s.size() bytes.
size_t lower_display(std::string_view s, std::span<char> out);

// Copies s into out (room for s.size() bytes) with every switch mark "/x" written as
// switch_char + "x": a "/" that follows the start, a blank, a quote, "[", "{" or "|" and is
// followed by something other than a blank. "CP/M" and "and/or" stay. Answers the length.
size_t replace_switch_marks(std::string_view s, char switch_char, char* out);
// A byte of a name from outside (a kez header, a host directory) as it may reach a terminal:
// control bytes (ESC among them) are shown as "_", so a name can never drive the terminal.
constexpr char visible(uint8_t c) {
  return c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c);
}
// lower_display for names from outside: control bytes as "_", and a lead byte without its
// trail byte as "_" too.
size_t visible_lower_display(std::string_view s, std::span<char> out);

// Number of decimal digits of value (1 for zero).
constexpr uint8_t decimal_digits(uint32_t value) {
  uint8_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// Decimal without leading zeros; out needs room for 10 bytes. Returns the length.
constexpr size_t format_decimal(uint32_t value, char* out) {
  size_t n = decimal_digits(value);
  for (size_t i = n; i > 0; --i, value /= 10) out[i - 1] = static_cast<char>('0' + value % 10);
  return n;
}

// The same for a 64-bit value (a size with an ID block added); out needs room for 20 bytes.
constexpr size_t format_decimal64(uint64_t value, char* out) {
  if (value <= 0xFFFFFFFFu) return format_decimal(uint32_t(value), out);
  size_t n = format_decimal64(value / 10, out);
  out[n] = static_cast<char>('0' + value % 10);
  return n + 1;
}

// A count of the summary: up to 9,999, larger values are shown as 9999.
constexpr size_t format_count(uint32_t value, char* out) {
  return format_decimal(value > 9999 ? 9999 : value, out);
}

}  // namespace kez
