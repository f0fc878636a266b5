/*
 * Makes an ID block from a header record and checks its byte layout, then its bitmap of written
 * volumes, then the comparison of two blocks. The steps build on each other: the marks set in the
 * middle part are still in the block when it is compared with an unmarked one from another volume.
 */
#include "kez/format/id_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kez/format/header_record.h"

namespace kez::format {
namespace {

std::vector<uint8_t> header_of(uint8_t volume, uint16_t volume_crc) {
  HeaderFields f;
  f.volume = volume;
  f.file_size = 50000;
  set_block_format(f, geometry(BlockFormat::seven_bit));
  f.flags = 0x1D;
  f.volume_size = 10798;
  f.volume_crc16 = volume_crc;
  std::vector<uint8_t> r(63);
  build_header_record(f, HeaderForm::new_form, r);
  return r;
}

TEST(IdBlock, LayoutBitmapAndMatching) {
  std::vector<uint8_t> header = header_of(1, 0x1234);
  IdBlock block = make_id_block(header, 50000);
  const std::vector<uint8_t> signature = {0x00, 0x01, 0x00, 0x02, 0x20, 0x00, 0x60, 0x00,
                                          0x80, 0x00, 0x60, 0x00, 0xE0, 0x00, 0x20, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 16), signature);
  EXPECT_EQ(std::string(block.begin() + 32, block.begin() + 66),
            "ID block for multi volume kez file");
  // Header bytes 0 and 1 and the volume CRC at 44 stay behind, so header byte n lands at block
  // byte n + 126.
  EXPECT_TRUE(std::equal(header.begin() + 2, header.begin() + 44, block.begin() + 128));
  EXPECT_TRUE(
      std::all_of(block.begin() + 170, block.begin() + 256, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(block[256] | block[257] << 8 | block[258] << 16 | block[259] << 24, 50000);
  EXPECT_EQ(id_block_offset(block), 50000u);

  // Volume v has bit v - 1, lowest bit first: volume 10 is bit 9, so byte 225 gets 0x02, and
  // volume 250 is bit 249, bit 1 of the last byte.
  mark_volume_written(block, 1);
  mark_volume_written(block, 10);
  mark_volume_written(block, 250);
  EXPECT_EQ(block[224], 0x01);
  EXPECT_EQ(block[225], 0x02);
  EXPECT_EQ(block[224 + 31], 0x02);
  EXPECT_TRUE(volume_written(block, 10));
  EXPECT_FALSE(volume_written(block, 9));

  // Another volume's header identifies the same file (its number and CRC are not copied), and
  // neither the bitmap nor the offset takes part.
  IdBlock other = make_id_block(header_of(3, 0x9999), 50000);
  EXPECT_TRUE(id_blocks_match(block, other));
  other[256] = 0x77;
  EXPECT_TRUE(id_blocks_match(block, other));
  // Block byte 130 is header byte 4, part of the file size.
  other[130] ^= 1;
  EXPECT_FALSE(id_blocks_match(block, other));
}

}  // namespace
}  // namespace kez::format
