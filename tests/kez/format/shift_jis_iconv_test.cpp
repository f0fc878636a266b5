// Shift JIS and non-kana lines checked by the C library's own CP932 converter, not by the
// engine's tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kez/format/block.h"
#include "kez/format/geometry.h"
#include "kez/format/line_codec.h"
#include "test_support.h"

namespace kez::format {
namespace {

class Cp932 {
 public:
  Cp932() : cd_(iconv_open("UTF-8", "CP932")) {}
  ~Cp932() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  bool available() const { return cd_ != iconv_t(-1); }

  // The whole text as UTF-8, or an empty optional-like flag when iconv refuses a byte.
  bool convert(const std::vector<uint8_t>& text, std::u32string& code_points) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in(text.begin(), text.end());
    std::string out(text.size() * 4, '\0');
    char* in_ptr = in.data();
    size_t in_left = in.size();
    char* out_ptr = out.data();
    size_t out_left = out.size();
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == size_t(-1) || in_left != 0)
      return false;
    out.resize(out.size() - out_left);
    code_points = decode_utf8(out);
    return true;
  }

 private:
  static std::u32string decode_utf8(const std::string& s) {
    std::u32string result;
    for (size_t i = 0; i < s.size();) {
      unsigned char c = s[i];
      int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
      result += cp;
      i += n;
    }
    return result;
  }

  iconv_t cd_;
};

bool is_half_width_katakana(char32_t cp) {
  return cp >= 0xFF61 && cp <= 0xFF9F;
}

struct Case {
  BlockFormat format;
  bool katakana_allowed;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << (c.katakana_allowed ? "ShiftJis" : "NonKana");
}

class ShiftJisText : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(, ShiftJisText,
                         ::testing::Values(Case{BlockFormat::shift_jis, true},
                                           Case{BlockFormat::non_kana, false}),
                         [](const auto& info) {
                           return std::string(info.param.katakana_allowed ? "ShiftJis" : "NonKana");
                         });

// Random blocks (every line kind and number, skewed payloads among them) give lines that CP932
// converts completely; non-kana lines have no half-width katakana and always 79 bytes.
TEST_P(ShiftJisText, EveryLineIsValidCp932) {
  Cp932 cp932;
  ASSERT_TRUE(cp932.available()) << "iconv has no CP932";
  const Geometry& g = geometry(GetParam().format);
  std::mt19937 rng(21);
  std::vector<uint8_t> block(block_buffer_size(g));
  std::vector<uint8_t> text(max_text_line_length);
  int katakana_lines = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> stream = test::random_bytes(rng, g.data_bytes_per_block());
    if (round % 3 == 1)
      for (auto& b : stream) b |= 0xC0;
    if (round % 3 == 2)
      for (auto& b : stream) b &= 0x0F;
    ASSERT_TRUE(build_block(g, stream, block));
    for (unsigned slot = 1; slot <= g.lines_per_block; ++slot) {
      text.resize(max_text_line_length);
      text.resize(encode_block_line(g, block, slot, text));
      ASSERT_EQ(text.size(), g.text_line_length());
      std::u32string code_points;
      ASSERT_TRUE(cp932.convert(text, code_points)) << "round " << round << " slot " << slot;
      bool katakana = false;
      for (char32_t cp : code_points) katakana |= is_half_width_katakana(cp);
      if (!GetParam().katakana_allowed) ASSERT_FALSE(katakana) << "slot " << slot;
      katakana_lines += katakana;
    }
  }
  if (GetParam().katakana_allowed) EXPECT_GT(katakana_lines, 0);
  // Every valid line number, also those a block never sends (0, D+2 in the new form).
  for (unsigned line = 0; line <= g.lines_per_block + 1u; ++line) {
    std::vector<uint8_t> record = test::random_record(rng, uint8_t(line), g.record_size);
    text.resize(max_text_line_length);
    text.resize(encode_line(g.encoding, record, 0, text));
    std::u32string code_points;
    ASSERT_TRUE(cp932.convert(text, code_points)) << "line " << line;
  }
}

}  // namespace
}  // namespace kez::format
