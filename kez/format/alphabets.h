// The symbol tables of the line encodings and their inverses, built at compile time from the
// range rules that define them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kez::format {

inline constexpr uint8_t invalid_symbol = 0xFF;

namespace detail {

// Not constexpr: reaching it while a table is built stops the compilation.
void table_rule_broken();

struct ByteRange {
  uint8_t first;
  uint8_t last;
};

// Concatenates the ranges in order, leaving out the bytes listed in `excluded`.
template <size_t N, size_t RangeCount>
constexpr std::array<uint8_t, N> alphabet_from(const ByteRange (&ranges)[RangeCount],
                                               std::string_view excluded = {}) {
  std::array<uint8_t, N> symbols{};
  size_t count = 0;
  for (const ByteRange& range : ranges) {
    for (unsigned byte = range.first; byte <= range.last; ++byte) {
      if (excluded.find(char(byte)) != std::string_view::npos) continue;
      if (count < N) symbols[count] = uint8_t(byte);
      ++count;
    }
  }
  // A wrong range rule makes the count differ: no table at all rather than a wrong one.
  if (count != N) table_rule_broken();
  return symbols;
}

template <size_t N>
constexpr std::array<uint8_t, N> alphabet_from_text(std::string_view text) {
  if (text.size() != N) table_rule_broken();
  std::array<uint8_t, N> symbols{};
  for (size_t i = 0; i < N; ++i) symbols[i] = uint8_t(text[i]);
  return symbols;
}

template <size_t Size, size_t N>
constexpr std::array<uint8_t, Size> inverse_of(const std::array<uint8_t, N>& symbols) {
  std::array<uint8_t, Size> inverse{};
  for (auto& entry : inverse) entry = invalid_symbol;
  for (size_t i = 0; i < N; ++i) {
    if (inverse[symbols[i] % Size] != invalid_symbol) table_rule_broken();
    inverse[symbols[i] % Size] = uint8_t(i);
  }
  return inverse;
}

template <size_t A, size_t B>
constexpr std::array<uint8_t, A + B> join(const std::array<uint8_t, A>& a,
                                          const std::array<uint8_t, B>& b) {
  std::array<uint8_t, A + B> joined{};
  for (size_t i = 0; i < A; ++i) joined[i] = a[i];
  for (size_t i = 0; i < B; ++i) joined[A + i] = b[i];
  return joined;
}

}  // namespace detail

// 91 printable ASCII characters without "#", "." and the grave accent.
inline constexpr auto seven_bit_alphabet = detail::alphabet_from<91>({{0x21, 0x7E}}, "#.`");

// The 7bit alphabet followed by the 32 Shift JIS lead bytes used by the non-kana encoding.
inline constexpr auto extended_alphabet = detail::join(
    seven_bit_alphabet, detail::alphabet_from<32>({{0x89, 0x97}, {0x99, 0x9F}, {0xE0, 0xE9}}));

// 71 ASCII characters in this (not byte) order, then half-width katakana.
inline constexpr auto eight_bit_alphabet =
    detail::join(detail::alphabet_from_text<71>(
                     "#%&')+,?/2456789:;<=>ABCDEFGHIKLNORTUVWXYZ[\\]^abcdefghijklmnpqrstuvxyz|"),
                 detail::alphabet_from<57>({{0xA1, 0xDE}}, "\xAD\xB3\xBF\xCD\xD3"));

// First byte of a shift JIS character position.
inline constexpr auto table_a = detail::alphabet_from<182>({{0x40, 0x5F},
                                                            {0x61, 0x7E},
                                                            {0x27, 0x2F},
                                                            {0x89, 0x97},
                                                            {0x30, 0x30},
                                                            {0x99, 0x9F},
                                                            {0xA1, 0xE9},
                                                            {0x31, 0x3F}});

// Second byte after a Shift JIS lead byte: every entry is a valid trail byte.
inline constexpr auto table_b =
    detail::alphabet_from<182>({{0x40, 0x5F}, {0x61, 0x7E}, {0x80, 0x9F}, {0xA1, 0xF8}});

// The 7bit inverse is indexed with bit 7 cleared, so a character whose high bit was set on the
// way decodes like the plain one.
inline constexpr auto seven_bit_inverse = detail::inverse_of<128>(seven_bit_alphabet);
inline constexpr auto extended_inverse = detail::inverse_of<256>(extended_alphabet);
inline constexpr auto eight_bit_inverse = detail::inverse_of<256>(eight_bit_alphabet);
inline constexpr auto table_a_inverse = detail::inverse_of<256>(table_a);
inline constexpr auto table_b_inverse = detail::inverse_of<256>(table_b);

constexpr bool is_shift_jis_lead_byte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

static_assert(seven_bit_alphabet[0] == '!' && seven_bit_alphabet[1] == '"' &&
              seven_bit_alphabet[2] == '$' && seven_bit_alphabet[90] == '~');
static_assert(extended_alphabet[91] == 0x89 && extended_alphabet[106] == 0x99 &&
              extended_alphabet[113] == 0xE0 && extended_alphabet[122] == 0xE9);
static_assert(eight_bit_alphabet[0] == '#' && eight_bit_alphabet[7] == '?' &&
              eight_bit_alphabet[8] == '/' && eight_bit_alphabet[71] == 0xA1 &&
              eight_bit_alphabet[127] == 0xDE);

}  // namespace kez::format
