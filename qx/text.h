// Character rules and number formatting shared by the QX command families.
#pragma once
#include <cstdint>
#include <string_view>

namespace qx {

inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";
inline constexpr char lower_hex_digits[] = "0123456789abcdef";

constexpr uint8_t to_upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c;
}

constexpr uint8_t to_lower(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c;
}

constexpr bool is_digit(uint8_t c) {
  return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, or -1.
constexpr int hex_digit(uint8_t c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The full-width space, two bytes 81h 40h, is a blank like space and tab.
inline bool is_full_width_space(const uint8_t* p) {
  return p[0] == 0x81 && p[1] == 0x40;
}

// v in the given base without leading zeros, in buffer (room for 17 characters).
inline std::string_view digits_of(uint16_t v, uint8_t base, const char* digit_set, char* buffer) {
  char* end = buffer + 17;
  char* p = end;
  do {
    *--p = digit_set[v % base];
    v = uint16_t(v / base);
  } while (v != 0);
  return std::string_view(p, size_t(end - p));
}

// v in decimal without leading zeros; buffer has room for 17 characters.
inline std::string_view decimal(uint16_t v, char* buffer) {
  return digits_of(v, 10, upper_hex_digits, buffer);
}

}  // namespace qx
