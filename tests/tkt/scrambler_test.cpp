// TKT's argument scan and transformation, on the host.
#include "tkt/scrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tkt::Arguments;
using tkt::KeyPosition;

Arguments scan(std::string& tail) {
  tail += '\r';
  return tkt::scan_arguments(std::span(reinterpret_cast<uint8_t*>(tail.data()), tail.size()));
}

std::string word(const std::string& tail, uint8_t at) {
  return std::string(tail.c_str() + at);
}

TEST(TktArguments, MissingArgumentsGiveTheirErrorNumbers) {
  const struct {
    const char* tail;
    uint8_t error;
  } cases[] = {
      {"", 1}, {"   ", 1}, {" IN", 2}, {" IN   ", 2}, {" IN OUT", 3}, {" IN OUT    ", 3},
  };
  for (const auto& c : cases) {
    std::string tail = c.tail;
    EXPECT_EQ(scan(tail).error, c.error) << "tail '" << c.tail << "'";
  }
}

TEST(TktArguments, NamesEndInPlaceAndThePasswordStopsAtABlank) {
  std::string tail = "  IN.TXT   OUT.TXT  PASS EXTRA";
  const Arguments a = scan(tail);
  ASSERT_EQ(a.error, 0);
  EXPECT_EQ(word(tail, a.input), "IN.TXT");
  EXPECT_EQ(word(tail, a.output), "OUT.TXT");
  EXPECT_EQ(tail.substr(a.password, a.password_length), "PASS");
}

TEST(TktArguments, ATabBelongsToTheArgument) {
  std::string tail = " A\tB C\tD";
  const Arguments a = scan(tail);
  ASSERT_EQ(a.error, 3);  // only two arguments: "A\tB" and "C\tD"
  std::string three = " A\tB C\tD p\tq";
  const Arguments b = scan(three);
  ASSERT_EQ(b.error, 0);
  EXPECT_EQ(word(three, b.input), "A\tB");
  EXPECT_EQ(three.substr(b.password, b.password_length), "p\tq");
}

TEST(TktArguments, PasswordRunsToTheEndOfTheLine) {
  std::string tail = " I O secret";
  const Arguments a = scan(tail);
  EXPECT_EQ(tail.substr(a.password, a.password_length), "secret");
}

std::vector<uint8_t> scrambled(const std::vector<uint8_t>& in, std::string_view password,
                               size_t chunk) {
  std::vector<uint8_t> out(in.size());
  KeyPosition at;
  auto pw = std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size());
  for (size_t i = 0; i < in.size(); i += chunk) {
    const size_t n = std::min(chunk, in.size() - i);
    tkt::scramble(std::span(in).subspan(i, n), std::span(out).subspan(i, n), pw,
                  tkt::builtin_key_table, at);
  }
  return out;
}

std::vector<uint8_t> sample(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 8));
  return v;
}

TEST(TktScramble, EveryByteFollowsTheFormula) {
  const auto in = sample(1500);
  const std::string_view pw = "abc";
  const auto out = scrambled(in, pw, 1024);
  for (size_t i = 0; i < in.size(); ++i) {
    const uint8_t expected = uint8_t(~(in[i] ^ pw[i % 3] ^ tkt::builtin_key_table[i % 256]));
    ASSERT_EQ(out[i], expected) << "byte " << i;
  }
}

TEST(TktScramble, ChunksCarryBothPositions) {
  const auto in = sample(1500);
  EXPECT_EQ(scrambled(in, "abc", 1024), scrambled(in, "abc", 1500));  // 1024 + 476 = one run
  EXPECT_EQ(scrambled(in, "abc", 1024), scrambled(in, "abc", 1));
}

TEST(TktScramble, TwiceGivesTheInputBack) {
  const auto in = sample(3000);
  EXPECT_EQ(scrambled(scrambled(in, "Pass", 1024), "Pass", 1024), in);
  EXPECT_NE(scrambled(scrambled(in, "Pass", 1024), "pass", 1024), in);  // case matters
}

TEST(TktScramble, KeyTableIsFixed) {
  // Files scrambled with one table come back only with the same table: pin it.
  EXPECT_EQ(tkt::builtin_key_table[0], 0xE7);
  EXPECT_EQ(tkt::builtin_key_table[255], 0x0D);
}

}  // namespace
