#include "kez/format/rebuild.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kez/format/block.h"
#include "test_support.h"

namespace kez::format {
namespace {

struct Received {
  std::vector<LineRecord> lines;  // slots 1 to D+2 as the reader got them, S(D) restored
};

// Sends a block through text and back: each line encoded, decoded and checked, the diagonal
// line's S(D) restored as the reader does.
Received send_block(const Geometry& g, const std::vector<uint8_t>& block) {
  Received received;
  for (unsigned slot = 1; slot <= g.lines_per_block; ++slot) {
    std::vector<uint8_t> text(max_text_line_length);
    text.resize(encode_block_line(g, block, slot, text));
    test::Decoded d = test::decode_text(g.encoding, text);
    EXPECT_TRUE(d.result.accepted());
    if (d.record[0] == g.lines_per_block + 1) restore_closing_sum(g, d.record);
    received.lines.push_back(d.record);
  }
  return received;
}

// Fills a matrix with what arrived, lost rows holding garbage.
void fill_matrix(BlockMatrix& m, const Received& r, unsigned lost_a, unsigned lost_b,
                 std::mt19937& rng) {
  const Geometry& g = m.geometry();
  for (unsigned slot = 1; slot <= g.lines_per_block; ++slot) {
    if (slot == lost_a || slot == lost_b) {
      for (unsigned j = 0; j < g.record_size; ++j) m.cell(slot, j) = uint8_t(rng());
    } else {
      m.store(r.lines[slot - 1]);
    }
  }
}

bool data_rows_equal(const BlockMatrix& m, const std::vector<uint8_t>& block) {
  const Geometry& g = m.geometry();
  for (unsigned line = 1; line <= g.payload_size; ++line)
    if (!std::equal(block.begin() + record_offset(g, line),
                    block.begin() + record_offset(g, line) + 1 + g.payload_size, m.row(line)))
      return false;
  return true;
}

struct FormatCase {
  const char* name;
  BlockFormat format;
  size_t pairs;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class EveryGeometry : public ::testing::TestWithParam<FormatCase> {};

INSTANTIATE_TEST_SUITE_P(, EveryGeometry,
                         ::testing::Values(FormatCase{"7bit", BlockFormat::seven_bit, 1891},
                                           FormatCase{"8bit", BlockFormat::eight_bit, 2278},
                                           FormatCase{"shiftjis", BlockFormat::shift_jis, 2556},
                                           FormatCase{"nonkana", BlockFormat::non_kana, 2278},
                                           FormatCase{"old", BlockFormat::old, 2278}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every single loss and every pair of losses of a full block rebuilds its data exactly.
TEST_P(EveryGeometry, EveryPairAndEverySingleLossOfAFullBlockRebuilds) {
  const Geometry& g = geometry(GetParam().format);
  std::mt19937 rng(41);
  std::vector<uint8_t> block(block_buffer_size(g));
  ASSERT_TRUE(build_block(g, test::random_bytes(rng, g.data_bytes_per_block()), block));
  Received received = send_block(g, block);

  size_t pairs = 0;
  for (unsigned a = 1; a <= g.lines_per_block; ++a) {
    for (unsigned b = a; b <= g.lines_per_block; ++b) {
      BlockMatrix m(g);
      fill_matrix(m, received, a, b, rng);
      MissingLines missing;
      ASSERT_TRUE(missing.record(uint8_t(a), a));
      if (b != a) ASSERT_TRUE(missing.record(uint8_t(b), b));
      ASSERT_TRUE(rebuild(m, missing));
      ASSERT_TRUE(data_rows_equal(m, block)) << "lost " << a << " and " << b;
      pairs += b != a;
    }
  }
  EXPECT_EQ(pairs, GetParam().pairs);
}

// A short last block: its unsent data lines are zero lines, which the reader puts in place.
TEST_P(EveryGeometry, ShortBlockWithLossesRebuilds) {
  const Geometry& g = geometry(GetParam().format);
  std::mt19937 rng(42);
  for (size_t n : {size_t(1), size_t(g.payload_size) * 3 + 5}) {
    std::vector<uint8_t> block(block_buffer_size(g));
    ASSERT_TRUE(build_block(g, test::random_bytes(rng, n), block));
    Received received = send_block(g, block);
    unsigned sent = sent_data_lines(g, n);
    for (auto [a, b] :
         {std::pair{1u, sent}, {1u, g.payload_size + 1u}, {sent, g.lines_per_block}}) {
      BlockMatrix m(g);
      fill_matrix(m, received, a, b, rng);
      for (unsigned line = sent + 1; line <= g.payload_size; ++line) m.store_zero_line(line);
      MissingLines missing;
      missing.record(uint8_t(a), 1);
      if (b != a) missing.record(uint8_t(b), 2);
      ASSERT_TRUE(rebuild(m, missing));
      ASSERT_TRUE(data_rows_equal(m, block)) << n << ": lost " << a << " and " << b;
    }
  }
}

TEST(Rebuild, BothCheckLinesLostNeedNoRebuildAndAThirdLossIsReported) {
  const Geometry& g = geometry(BlockFormat::seven_bit);
  std::mt19937 rng(43);
  std::vector<uint8_t> block(block_buffer_size(g));
  ASSERT_TRUE(build_block(g, test::random_bytes(rng, 2000), block));
  Received received = send_block(g, block);
  BlockMatrix m(g);
  fill_matrix(m, received, 61, 62, rng);
  MissingLines missing;
  missing.record(61, 100);
  missing.record(62, 101);
  ASSERT_TRUE(rebuild(m, missing));
  EXPECT_TRUE(data_rows_equal(m, block));

  EXPECT_FALSE(missing.record(5, 102));
  EXPECT_EQ(missing.count(), 3u);
  EXPECT_EQ(missing[2].line, 5);
  EXPECT_EQ(missing[2].input_line, 102u);
  EXPECT_FALSE(rebuild(m, missing));
  missing.clear();
  EXPECT_EQ(missing.count(), 0u);
  // A line number outside the block is refused rather than written outside the matrix.
  missing.record(0, 103);
  EXPECT_FALSE(rebuild(m, missing));
  missing.clear();
  missing.record(63, 104);
  EXPECT_FALSE(rebuild(m, missing));
}

TEST(Rebuild, ReportedCharacterNamesTheDiagonalLineAsSent) {
  const Geometry& g = geometry(BlockFormat::seven_bit);
  EXPECT_EQ(reported_line_character(g, 62, 1), 'c');  // sent as 63
  EXPECT_EQ(reported_line_character(g, 62, 0), 'b');
  EXPECT_EQ(reported_line_character(g, 5, 1), '\'');
  EXPECT_EQ(reported_line_character(geometry(BlockFormat::eight_bit), 68, 0), 'y');
}

}  // namespace
}  // namespace kez::format
