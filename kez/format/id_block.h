// The ID block: the 260-byte trailer that a partially joined multi-volume output file keeps at
// offset = the file's full size, naming the stored file and the volumes already written.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kez::format {

inline constexpr size_t id_block_size = 260;
// Bytes 0 to 223 identify the stored file; a partial file is taken up only when they match.
inline constexpr size_t id_block_identity_size = 224;

using IdBlock = std::array<uint8_t, id_block_size>;

// An ID block for the file that header_record (at least 44 bytes) describes, no volume written.
IdBlock make_id_block(std::span<const uint8_t> header_record, uint32_t file_size);

void mark_volume_written(IdBlock& block, uint8_t volume);
bool volume_written(const IdBlock& block, uint8_t volume);
bool id_blocks_match(std::span<const uint8_t> a, std::span<const uint8_t> b);
uint32_t id_block_offset(const IdBlock& block);

}  // namespace kez::format
