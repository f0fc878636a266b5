#include "kez/format/block.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace kez::format {
namespace {

struct FormatCase {
  const char* name;
  BlockFormat format;
  // First characters of data lines 1 and 2, the column-check and the diagonal-check line.
  uint8_t first_chars[4];
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

const FormatCase formats[] = {
    {"7bit", BlockFormat::seven_bit, {'"', '$', 'a', 'c'}},
    {"8bit", BlockFormat::eight_bit, {'%', '&', 'x', 'z'}},
    {"shiftjis", BlockFormat::shift_jis, {'%', '&', 0xA1, 0xA3}},
    {"nonkana", BlockFormat::non_kana, {'"', '$', 'g', 'i'}},
    {"old", BlockFormat::old, {'%', '&', 'x', 'y'}},
};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

INSTANTIATE_TEST_SUITE_P(, EveryFormat, ::testing::ValuesIn(formats),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<uint8_t> stream_of(std::mt19937& rng, size_t data_bytes) {
  std::vector<uint8_t> stream = test::random_bytes(rng, data_bytes);
  uint16_t crc = crc16(stream);
  stream.push_back(uint8_t(crc >> 8));
  stream.push_back(uint8_t(crc));
  return stream;
}

// A 100-byte file: two data lines and the two check lines, each starting with its line's
// character, and every line decodes back to the block's record.
TEST_P(EveryFormat, SmallFileLinesAndTheirCharacters) {
  const Geometry& g = geometry(GetParam().format);
  std::mt19937 rng(31);
  std::vector<uint8_t> stream = stream_of(rng, 100);
  std::vector<uint8_t> block(block_buffer_size(g));
  ASSERT_TRUE(build_block(g, stream, block));
  EXPECT_EQ(sent_data_lines(g, stream.size()), 2u);

  const unsigned slots[] = {1, 2, g.payload_size + 1u, g.lines_per_block};
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> text(max_text_line_length);
    text.resize(encode_block_line(g, block, slots[i], text));
    ASSERT_EQ(text[0], GetParam().first_chars[i]) << "slot " << slots[i];
    bool diagonal = slots[i] == g.lines_per_block;
    EXPECT_EQ(text.size(), diagonal && g.old_diagonal() ? 80u : g.text_line_length());
    test::Decoded d = test::decode_text(g.encoding, text);
    ASSERT_TRUE(d.result.accepted()) << "slot " << slots[i];
    size_t size = diagonal ? g.diagonal_record_size : g.record_size;
    EXPECT_TRUE(std::equal(block.begin() + record_offset(g, slots[i]),
                           block.begin() + record_offset(g, slots[i]) + size, d.record.begin()));
  }
}

// The sums as the reader relies on them: every payload column of rows 1 to D+1 and every
// wrapped diagonal with the diagonal-check row sum to zero, and S(D) comes back from K, for
// full blocks, short blocks and the block that holds only CRC bytes.
TEST_P(EveryFormat, SumsCloseAndTheClosingConstantRestoresSD) {
  const Geometry& g = geometry(GetParam().format);
  const unsigned d = g.payload_size;
  std::mt19937 rng(32);
  for (size_t n : {size_t(1), size_t(2), size_t(d), g.data_bytes_per_block() / 2,
                   g.data_bytes_per_block() - 1, g.data_bytes_per_block()}) {
    std::vector<uint8_t> stream = test::random_bytes(rng, n);
    std::vector<uint8_t> block(block_buffer_size(g));
    ASSERT_TRUE(build_block(g, stream, block));
    const uint8_t* rows = block.data();
    for (unsigned j = 1; j <= d; ++j) {
      unsigned sum = 0;
      for (unsigned i = 1; i <= d + 1; ++i) sum += rows[record_offset(g, i) + j];
      ASSERT_EQ(uint8_t(sum), 0) << "column " << j;
    }
    // Recompute the sums the sender dropped from the sent line itself.
    const uint8_t* diagonal = rows + record_offset(g, d + 2);
    EXPECT_EQ(diagonal[0], g.diagonal_line_number);
    std::vector<uint8_t> sums(diagonal + 1, diagonal + 1 + d);
    uint8_t s_d = closing_sum(g, sums.data());
    if (g.old_diagonal()) EXPECT_EQ(diagonal[1 + d], s_d);
    sums.push_back(s_d);
    for (unsigned k = 0; k <= d; ++k) {
      unsigned sum = sums[k];
      for (unsigned i = 1; i <= d + 1; ++i)
        sum += rows[record_offset(g, i) + (k + i - 1) % (d + 1)];
      ASSERT_EQ(uint8_t(sum), 0) << "diagonal " << k << " of a block of " << n;
    }
    for (unsigned line = 1; line <= d + 2; ++line) {
      const uint8_t* record = rows + record_offset(g, line);
      size_t covered = line == d + 2 && g.old_diagonal() ? d + 4 : d + 3;
      EXPECT_TRUE(check_line({record, covered})) << line;
    }
    // Unsent data lines are zero lines with their numbers.
    unsigned sent = sent_data_lines(g, n);
    if (sent < d) {
      const uint8_t* unsent = rows + record_offset(g, sent + 1);
      EXPECT_EQ(unsent[0], sent + 1);
      EXPECT_TRUE(std::all_of(unsent + 1, unsent + 1 + d, [](uint8_t b) { return b == 0; }));
    }
  }
}

// The surplus bits of a line are the low bits of the next record's first byte as the block
// stands when it is encoded: the column-check line takes them from the renumbered diagonal
// line, the last sent data line of a short block from the unsent zero line after it, and the
// diagonal line (last in the block) gets zero bits.
TEST_P(EveryFormat, SurplusBitsComeFromTheBlockAsBuilt) {
  const Geometry& g = geometry(GetParam().format);
  std::mt19937 rng(33);
  const size_t n = size_t(g.payload_size) * 2 + 3;  // three data lines sent
  std::vector<uint8_t> block(block_buffer_size(g));
  ASSERT_TRUE(build_block(g, test::random_bytes(rng, n), block));
  struct Case {
    unsigned slot;
    uint8_t next_byte;
  } cases[] = {{3, 4}, {g.payload_size + 1u, g.diagonal_line_number}, {g.lines_per_block, 0}};
  for (const Case& c : cases) {
    const bool diagonal = c.slot == g.lines_per_block;
    const size_t size = diagonal ? g.diagonal_record_size : g.record_size;
    std::vector<uint8_t> alone(block.begin() + record_offset(g, c.slot),
                               block.begin() + record_offset(g, c.slot) + size);
    alone.push_back(c.next_byte);
    std::vector<uint8_t> text(max_text_line_length);
    text.resize(encode_block_line(g, block, c.slot, text));
    EXPECT_EQ(text, test::encode(diagonal ? g.diagonal_encoding : g.encoding, alone))
        << "slot " << c.slot;
  }
}

TEST(Block, RefusesTooManyStreamBytesOrTooSmallABuffer) {
  const Geometry& g = geometry(BlockFormat::seven_bit);
  std::vector<uint8_t> stream(g.data_bytes_per_block() + 1);
  std::vector<uint8_t> block(block_buffer_size(g));
  EXPECT_FALSE(build_block(g, stream, block));
  stream.pop_back();
  block.pop_back();
  EXPECT_FALSE(build_block(g, stream, block));
}

}  // namespace
}  // namespace kez::format
