// The fixed geometry of every block format: one table, indexed by the format.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace kez::format {

// How one line record becomes text. eight_bit_long is the 80-character line that carries the
// 70-byte diagonal-check line of the old format.
enum class Encoding : uint8_t { seven_bit, eight_bit, eight_bit_long, shift_jis, non_kana };

// Text length of one line in an encoding, without CR LF.
constexpr size_t text_line_length(Encoding encoding) {
  switch (encoding) {
    case Encoding::seven_bit:
      return 78;
    case Encoding::eight_bit:
      return 79;
    case Encoding::eight_bit_long:
      return 80;
    case Encoding::shift_jis:
      return 78;
    case Encoding::non_kana:
      return 79;
  }
  return 0;
}

// The block formats. The old format has the 8bit geometry but sends its diagonal-check line
// whole (line D+2, 70 bytes) instead of renumbering it to D+3.
enum class BlockFormat : uint8_t { seven_bit, eight_bit, shift_jis, non_kana, old };

struct Geometry {
  BlockFormat format;
  Encoding encoding;             // of the data and column-check lines
  uint8_t record_size;           // R
  uint8_t payload_size;          // D
  uint8_t lines_per_block;       // D+2
  uint16_t format_code;          // as written in the header record
  uint8_t closing_constant;      // K = -(1 + ... + (D+1)) mod 256
  uint8_t diagonal_line_number;  // D+3, or D+2 in the old format
  uint8_t diagonal_record_size;  // R, or R+1 in the old format
  Encoding diagonal_encoding;

  constexpr size_t text_line_length() const { return format::text_line_length(encoding); }
  constexpr size_t data_bytes_per_block() const { return size_t(payload_size) * payload_size; }
  constexpr uint8_t column_line_number() const { return uint8_t(payload_size + 1); }
  constexpr bool old_diagonal() const { return diagonal_line_number == lines_per_block; }
  // The new-form diagonal-check line's number, whatever form this format sends.
  constexpr uint8_t highest_line_number() const { return uint8_t(payload_size + 3); }
};

constexpr uint8_t closing_constant_for(uint8_t payload_size) {
  unsigned sum = 0;
  for (unsigned n = 1; n <= payload_size + 1u; ++n) sum += n;
  return uint8_t(0u - sum);
}

inline constexpr std::array<Geometry, 5> geometries{{
    {BlockFormat::seven_bit, Encoding::seven_bit, 63, 60, 62, 0x0D10, closing_constant_for(60), 63,
     63, Encoding::seven_bit},
    {BlockFormat::eight_bit, Encoding::eight_bit, 69, 66, 68, 0x0808, closing_constant_for(66), 69,
     69, Encoding::eight_bit},
    {BlockFormat::shift_jis, Encoding::shift_jis, 73, 70, 72, 0x0F10, closing_constant_for(70), 73,
     73, Encoding::shift_jis},
    {BlockFormat::non_kana, Encoding::non_kana, 69, 66, 68, 0x0E10, closing_constant_for(66), 69,
     69, Encoding::non_kana},
    {BlockFormat::old, Encoding::eight_bit, 69, 66, 68, 0x0808, closing_constant_for(66), 68, 70,
     Encoding::eight_bit_long},
}};

static_assert(geometries[0].closing_constant == 0x9D);
static_assert(geometries[1].closing_constant == 0x1A);
static_assert(geometries[2].closing_constant == 0x04);

constexpr const Geometry& geometry(BlockFormat format) {
  return geometries[size_t(format)];
}

// The geometry a header's format code selects on the restore side (0x0808 is 8bit: an old-form
// diagonal-check line is recognised by its line number), or nullptr for an unknown code.
constexpr const Geometry* geometry_for_format_code(uint16_t code) {
  for (size_t i = 0; i < 4; ++i)
    if (geometries[i].format_code == code) return &geometries[i];
  return nullptr;
}

// The geometry whose record size and line numbering an encoding decodes with.
constexpr const Geometry& encoding_geometry(Encoding encoding) {
  switch (encoding) {
    case Encoding::seven_bit:
      return geometry(BlockFormat::seven_bit);
    case Encoding::shift_jis:
      return geometry(BlockFormat::shift_jis);
    case Encoding::non_kana:
      return geometry(BlockFormat::non_kana);
    default:
      return geometry(BlockFormat::eight_bit);
  }
}

// Large enough for any decoded record: a record is checked over R+1 bytes when its number is
// the lines-per-block value, and shift JIS has R = 73.
inline constexpr size_t max_record_size = 74;
inline constexpr size_t max_text_line_length = 80;
inline constexpr size_t max_lines_per_block = 72;

// Every line record of a block back to back, the old format's longer diagonal line last.
constexpr size_t block_buffer_size(const Geometry& g) {
  return size_t(g.lines_per_block - 1) * g.record_size + g.diagonal_record_size;
}
inline constexpr size_t max_block_buffer_size = 72 * 73;

}  // namespace kez::format
