/*
 * Checks the arithmetic that turns a file size into lines, blocks, titles and volumes. Line counts
 * and volume plans are compared with figures worked out by hand, while title placement is run line
 * by line and compared with a closed formula. The parts have to agree: a plan's volume size, put
 * back into count_lines, must fill the lines the plan allowed for. The remaining tests fix the
 * block geometries and the lookup tables.
 */
#include "kez/format/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kez::format {
namespace {

const Geometry& seven_bit = geometry(BlockFormat::seven_bit);

TEST(LineCount, FilesAtTheBlockBoundaries) {
  struct Case {
    BlockFormat format;
    uint32_t size;
    uint32_t data_lines, blocks;
  } cases[] = {
      {BlockFormat::seven_bit, 1, 1, 1},
      {BlockFormat::seven_bit, 100, 2, 1},
      {BlockFormat::seven_bit, 3598, 60, 1},
      {BlockFormat::seven_bit, 3599, 61, 2},
      {BlockFormat::seven_bit, 3600, 61, 2},
      {BlockFormat::eight_bit, 4354, 66, 1},
      {BlockFormat::eight_bit, 4355, 67, 2},
      {BlockFormat::shift_jis, 4898, 70, 1},
      {BlockFormat::shift_jis, 4900, 71, 2},
      {BlockFormat::non_kana, 4356, 67, 2},
      {BlockFormat::seven_bit, 0, 1, 1},  // an empty volume: only the CRC bytes
      {BlockFormat::seven_bit, 0xFFFFFFFF, 71582789, 1193047},
  };
  // Two CRC bytes join the data before rounding up: 3598 + 2 fills 60 lines of 60 bytes, and 3599
  // needs a 61st line and so a second block. For 0xFFFFFFFF that sum no longer fits in 32 bits.
  for (const Case& c : cases) {
    LineCount n = count_lines(geometry(c.format), c.size, false, 0);
    EXPECT_EQ(n.data_lines, c.data_lines) << c.size;
    EXPECT_EQ(n.blocks, c.blocks) << c.size;
    EXPECT_EQ(n.counted, 4 + c.data_lines + 2 * c.blocks);
    EXPECT_EQ(n.titles, 0u);
  }
  // The 100-byte example: 8 counted lines and one closing title line.
  EXPECT_EQ(count_lines(seven_bit, 100, false, 50).total(), 9u);
  EXPECT_EQ(count_lines(seven_bit, 100, true, 50).counted, 9u);
}

// The title lines counted by the rule are those that placement writes, wherever C falls.
TEST(Titles, PlacementAgreesWithTheLineCount) {
  for (uint32_t interval : {0u, 1u, 2u, 3u, 50u}) {
    for (uint32_t counted = 1; counted < 160; ++counted) {
      TitlePlacement titles(interval);
      uint32_t written = 0, first_title = 0;
      for (uint32_t i = 0; i < counted; ++i)
        if (titles.counted_line()) {
          ++written;
          if (first_title == 0) first_title = titles.title_position();
        }
      if (titles.closing_title_due()) ++written;
      uint32_t every = titles_every(interval);
      // Rounding up accounts for the closing title after an incomplete run. With 49 counted lines
      // to a title, 98 lines give 2 titles and 99 give 3.
      uint32_t expected = every == 0 ? 0 : (counted + every - 1) / every;
      ASSERT_EQ(written, expected) << interval << " " << counted;
      EXPECT_EQ(titles.lines_written(), counted + written);
      if (interval == 50 && counted >= 49) EXPECT_EQ(first_title, 50u);
    }
  }
}

// Lines counted in runs up to the next title give the titles, at the same positions, that
// counting them one by one gives.
TEST(Titles, RunsOfLinesPlaceTitlesAsSingleLinesDo) {
  for (uint32_t interval : {0u, 2u, 3u, 50u}) {
    TitlePlacement single(interval), runs(interval);
    std::vector<uint32_t> by_single, by_runs;
    for (uint32_t i = 0; i < 400; ++i)
      if (single.counted_line()) by_single.push_back(single.title_position());
    for (uint32_t done = 0, size = 1; done < 400; done += size, size = size % 70 + 7) {
      size = std::min({size, 400 - done, runs.lines_to_title()});
      if (runs.counted_lines(size)) by_runs.push_back(runs.title_position());
    }
    EXPECT_EQ(by_runs, by_single) << interval;
    EXPECT_EQ(runs.lines_written(), single.lines_written()) << interval;
    EXPECT_EQ(runs.closing_title_due(), single.closing_title_due()) << interval;
  }
}

TEST(VolumePlan, DivisionAndItsLimits) {
  // 200 lines with titles: 200 - 4 title lines - 5 = 191 = 3 blocks of 62 and 5 lines.
  VolumePlan plan = plan_volumes(seven_bit, 100000, 200, 50);
  ASSERT_EQ(plan.error, VolumePlanError::none);
  EXPECT_TRUE(plan.divided);
  EXPECT_EQ(plan.volume_size, 3u * 3600 - 2);
  // 100000 / 10798 is 9, so there are 10 volumes and the last one holds 2818 bytes.
  EXPECT_EQ(plan.volumes, 100000u / (3 * 3600 - 2) + 1);
  EXPECT_EQ(plan.last_volume_size, 100000 - (plan.volumes - 1) * plan.volume_size);
  // Every full volume fills its blocks exactly.
  EXPECT_EQ(count_lines(seven_bit, plan.volume_size, true, 0).counted, 5 + 3 * 62u);

  // Fewer lines than a block: (r - 2) data lines.
  plan = plan_volumes(seven_bit, 1000, 10, 0);
  // Ten lines less the five fixed ones leave r = 5, hence 3 data lines and 178 bytes; 1000 bytes
  // then take 6 volumes.
  EXPECT_EQ(plan.volume_size, 3u * 60 - 2);
  EXPECT_EQ(plan.volumes, 1000u / 178 + 1);

  // Seven lines leave two after the fixed five, and the block's two extra lines use those up. Four
  // lines are fewer than the fixed ones, so an unsigned subtraction would wrap. Eight lines fail
  // with titles on, as a title takes one.
  EXPECT_EQ(plan_volumes(seven_bit, 1000, 7, 0).error, VolumePlanError::too_short);
  EXPECT_EQ(plan_volumes(seven_bit, 1000, 4, 0).error, VolumePlanError::too_short);
  EXPECT_EQ(plan_volumes(seven_bit, 1000, 8, 50).error, VolumePlanError::too_short);
  // Eight lines hold one data line, 58 bytes. An exact multiple adds an empty volume, so 250 * 58
  // bytes would need 251 volumes, while one byte less fits in 250, the highest number accepted.
  EXPECT_EQ(plan_volumes(seven_bit, 250 * 58, 8, 0).error, VolumePlanError::too_many_volumes);
  EXPECT_EQ(plan_volumes(seven_bit, 249 * 58 + 57, 8, 0).volumes, 250u);

  // Large enough for the whole file: not divided.
  plan = plan_volumes(seven_bit, 3598, 67, 0);
  // Undivided, 3598 bytes take 4 + 60 + 2 = 66 lines, within the 67 allowed.
  EXPECT_EQ(plan.error, VolumePlanError::none);
  EXPECT_FALSE(plan.divided);
  EXPECT_EQ(plan.volumes, 1u);
  EXPECT_FALSE(plan_volumes(seven_bit, 4000000000u, 4000000000u, 0).divided);
}

TEST(VolumePlan, ExactMultipleEndsWithAnEmptyVolume) {
  VolumePlan plan = plan_volumes(seven_bit, 3 * 178, 10, 0);
  ASSERT_TRUE(plan.divided);
  EXPECT_EQ(plan.volumes, 4u);
  EXPECT_EQ(volume_bytes(plan, 3 * 178, 3), 178u);
  EXPECT_EQ(volume_bytes(plan, 3 * 178, 4), 0u);
  LineCount last = count_lines(seven_bit, 0, true, 0);
  EXPECT_EQ(last.data_lines, 1u);
  // Each full volume has 5 + 3 + 2 = 10 lines and the empty one 5 + 1 + 2 = 8, so 38 in all.
  EXPECT_EQ(total_lines(seven_bit, plan, 3 * 178, 0),
            3 * count_lines(seven_bit, 178, true, 0).total() + last.total());
}

TEST(Geometry, DerivedQuantitiesAndFormatCodes) {
  struct Case {
    BlockFormat format;
    size_t data_bytes;
    uint8_t highest;
    size_t block_buffer;
  } cases[] = {{BlockFormat::seven_bit, 3600, 63, 62 * 63},
               {BlockFormat::eight_bit, 4356, 69, 68 * 69},
               {BlockFormat::shift_jis, 4900, 73, 72 * 73},
               {BlockFormat::non_kana, 4356, 69, 68 * 69},
               {BlockFormat::old, 4356, 69, 68 * 69 + 1}};
  for (const Case& c : cases) {
    const Geometry& g = geometry(c.format);
    EXPECT_EQ(g.data_bytes_per_block(), c.data_bytes);
    EXPECT_EQ(g.highest_line_number(), c.highest);
    EXPECT_EQ(block_buffer_size(g), c.block_buffer);
    // The three bytes beyond the payload are the line number and the CRC16.
    EXPECT_EQ(g.record_size, g.payload_size + 3);
  }
  // The comparison is by address, so geometry must return the same object on each call. The old
  // format also has code 0x0808, but the lookup by code gives eight_bit; only the version tells
  // them apart.
  EXPECT_EQ(geometry_for_format_code(0x0808), &geometry(BlockFormat::eight_bit));
  EXPECT_EQ(geometry_for_format_code(0x0F10), &geometry(BlockFormat::shift_jis));
  EXPECT_EQ(geometry_for_format_code(0x0909), nullptr);
}

TEST(Layout, ArchiverTextsAndTargets) {
  EXPECT_EQ(archiver_text("LZH"), "& LHarc ");
  EXPECT_EQ(archiver_text("ZIP"), "& pkunzip ");
  // The lookup is case-sensitive, and an extension without an entry gives an empty text.
  EXPECT_EQ(archiver_text("lzh"), "");
  EXPECT_EQ(archiver_text("TXT"), "");
  EXPECT_EQ(target_systems[0].header_text, " for MS-DOS");
  EXPECT_EQ(target_systems[5].header_code, 0xFE);
}

}  // namespace
}  // namespace kez::format
