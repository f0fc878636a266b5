/*
 * Builds and queries the trailer that tracks which volumes of a divided file have been joined.
 * Signature, title and header excerpt lie in the identity bytes that matching compares. The volume
 * bitmap and the file size follow them, so marking a volume never stops a block from matching.
 */
#include "kez/format/id_block.h"

#include <algorithm>
#include <string_view>

#include "kez/format/crc.h"

namespace kez::format {
namespace {

constexpr uint8_t signature[16] = {0x00, 0x01, 0x00, 0x02, 0x20, 0x00, 0x60, 0x00,
                                   0x80, 0x00, 0x60, 0x00, 0xE0, 0x00, 0x20, 0x00};
constexpr std::string_view title = "ID block for multi volume kez file";
constexpr size_t title_offset = 32;
constexpr size_t header_offset = 128;
// Starting at byte 2 leaves out the volume number, and 42 bytes end before the volume's CRC-16, so
// headers of different volumes of one file give the same identity.
constexpr size_t header_first = 2;   // from the file size on
constexpr size_t header_count = 42;  // up to the volume size; not the volume's own CRC-16
constexpr size_t bitmap_offset = 224;
constexpr size_t bitmap_size = 32;
constexpr size_t position_offset = 256;

}  // namespace

IdBlock make_id_block(std::span<const uint8_t> header_record, uint32_t file_size) {
  IdBlock block{};
  std::copy(std::begin(signature), std::end(signature), block.begin());
  std::copy(title.begin(), title.end(), block.begin() + title_offset);
  if (header_record.size() >= header_first + header_count)
    std::copy_n(header_record.begin() + header_first, header_count, block.begin() + header_offset);
  put_le32(block.data() + position_offset, file_size);
  return block;
}

void mark_volume_written(IdBlock& block, uint8_t volume) {
  if (volume == 0) return;
  // Volume 10 becomes bit 9: byte 225, mask 0x02. Volume 0 is refused above because the
  // subtraction would wrap far past the 32-byte bitmap.
  unsigned bit = volume - 1u;
  block[bitmap_offset + bit / 8] |= uint8_t(1u << (bit % 8));
}

bool volume_written(const IdBlock& block, uint8_t volume) {
  if (volume == 0) return false;
  unsigned bit = volume - 1u;
  return (block[bitmap_offset + bit / 8] >> (bit % 8)) & 1;
}

bool id_blocks_match(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() < id_block_identity_size || b.size() < id_block_identity_size) return false;
  return std::equal(a.begin(), a.begin() + id_block_identity_size, b.begin());
}

uint32_t id_block_offset(const IdBlock& block) {
  return get_le32(block.data() + position_offset);
}

}  // namespace kez::format
