#include "kez/format/alphabets.h"

#include <gtest/gtest.h>

#include <string>

namespace kez::format {
namespace {

template <size_t Size, size_t N>
void expect_exact_inverse(const std::array<uint8_t, N>& symbols,
                          const std::array<uint8_t, Size>& inverse) {
  size_t valid = 0;
  for (size_t byte = 0; byte < Size; ++byte)
    if (inverse[byte] != invalid_symbol) {
      ++valid;
      ASSERT_LT(inverse[byte], N);
      EXPECT_EQ(symbols[inverse[byte]] % Size, byte);
    }
  EXPECT_EQ(valid, N);
}

TEST(Alphabets, InversesAreExact) {
  expect_exact_inverse(seven_bit_alphabet, seven_bit_inverse);
  expect_exact_inverse(extended_alphabet, extended_inverse);
  expect_exact_inverse(eight_bit_alphabet, eight_bit_inverse);
  expect_exact_inverse(table_a, table_a_inverse);
  expect_exact_inverse(table_b, table_b_inverse);
}

TEST(Alphabets, EightBitAsciiPartAndItsLeftOutCharactersMakeUpPrintableAscii) {
  const std::string left_out = "!\"$(*-.013@JMPQS_`ow{}~";
  std::string ascii;
  for (int i = 0; i < 71; ++i) ascii += char(eight_bit_alphabet[i]);
  for (int c = 0x21; c <= 0x7E; ++c) {
    bool in_alphabet = ascii.find(char(c)) != std::string::npos;
    bool left = left_out.find(char(c)) != std::string::npos;
    EXPECT_NE(in_alphabet, left) << char(c);
  }
  for (uint8_t kana : {0xAD, 0xB3, 0xBF, 0xCD, 0xD3, 0xDF, 0xA0})
    EXPECT_EQ(eight_bit_inverse[kana], invalid_symbol) << int(kana);
}

TEST(Alphabets, ShiftJisTablesAtTheirIndexBoundaries) {
  struct Case {
    size_t index;
    uint8_t a;
  } cases[] = {{0, 0x40},  {31, 0x5F}, {32, 0x61},  {61, 0x7E},  {62, 0x27},
               {70, 0x2F}, {71, 0x89}, {85, 0x97},  {86, 0x30},  {87, 0x99},
               {93, 0x9F}, {94, 0xA1}, {166, 0xE9}, {167, 0x31}, {181, 0x3F}};
  for (const Case& c : cases) EXPECT_EQ(table_a[c.index], c.a) << c.index;
  EXPECT_EQ(table_b[0], 0x40);
  EXPECT_EQ(table_b[62], 0x80);
  EXPECT_EQ(table_b[93], 0x9F);
  EXPECT_EQ(table_b[94], 0xA1);
  EXPECT_EQ(table_b[181], 0xF8);
  for (uint8_t b : table_b) EXPECT_TRUE((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC));
}

TEST(Alphabets, SevenBitSpotValues) {
  EXPECT_EQ(seven_bit_inverse['~'], 90);
  EXPECT_EQ(seven_bit_inverse['#'], invalid_symbol);
  EXPECT_EQ(seven_bit_inverse['.'], invalid_symbol);
  EXPECT_EQ(seven_bit_inverse['`'], invalid_symbol);
  EXPECT_EQ(seven_bit_inverse[' '], invalid_symbol);
}

}  // namespace
}  // namespace kez::format
