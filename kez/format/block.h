// The block builder: D data lines, the column-check line and the diagonal-check line, with
// their sums and line checks, as the store writes them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/geometry.h"

namespace kez::format {

// Line slots of a block are 1 to D (data), D+1 (column check) and D+2 (diagonal check, whatever
// number it carries).
constexpr size_t record_offset(const Geometry& g, unsigned slot) {
  return size_t(slot - 1) * g.record_size;
}

// A block's data lines that are sent: ceil(s / D) for s stream bytes in the block.
constexpr unsigned sent_data_lines(const Geometry& g, size_t stream_bytes) {
  return unsigned((stream_bytes + g.payload_size - 1) / g.payload_size);
}

// Fills block[0, block_buffer_size(g)) from up to D*D stream bytes (the rest count as zero):
// every data line numbered (unsent ones as zero lines), the column sums, the diagonal sums,
// the diagonal line renumbered to D+3 in the new form, and every line check. Returns false
// when the block is too small or there are too many stream bytes.
bool build_block(const Geometry& g, std::span<const uint8_t> stream_bytes,
                 std::span<uint8_t> block);

// Encodes line slot 1 to D+2 of a built block (no CR LF); returns the text length. Surplus
// bits come from the block as built, so the column-check line takes its bit from the
// renumbered diagonal line.
size_t encode_block_line(const Geometry& g, std::span<const uint8_t> block, unsigned slot,
                         std::span<uint8_t> out);

// Block sums over rows 1 to D+1 of a block laid out with the given row stride (row i at
// (i-1)*stride, column 0 its line number): the negated column sum of column j, and the
// negated sum S(k) of the wrapped diagonal that starts at column k of row 1.
uint8_t column_check(const Geometry& g, const uint8_t* rows, size_t stride, unsigned column);
uint8_t diagonal_check(const Geometry& g, const uint8_t* rows, size_t stride, unsigned k);

// S(D) recomputed from S(0) to S(D-1) with the closing constant.
uint8_t closing_sum(const Geometry& g, const uint8_t* sums);

}  // namespace kez::format
