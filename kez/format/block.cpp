#include "kez/format/block.h"

#include <algorithm>
#include <array>

#include "kez/format/crc.h"
#include "kez/format/line_codec.h"

namespace kez::format {

uint8_t column_check(const Geometry& g, const uint8_t* rows, size_t stride, unsigned column) {
  unsigned sum = 0;
  for (unsigned row = 0; row < g.payload_size; ++row) sum += rows[row * stride + column];
  return uint8_t(0u - sum);
}

uint8_t diagonal_check(const Geometry& g, const uint8_t* rows, size_t stride, unsigned k) {
  const unsigned columns = g.payload_size + 1u;
  unsigned sum = 0;
  unsigned column = k;
  for (unsigned row = 0; row < columns; ++row) {
    sum += rows[row * stride + column];
    if (++column == columns) column = 0;
  }
  return uint8_t(0u - sum);
}

uint8_t closing_sum(const Geometry& g, const uint8_t* sums) {
  unsigned sum = 0;
  for (unsigned k = 0; k < g.payload_size; ++k) sum += sums[k];
  return uint8_t(g.closing_constant - sum);
}

namespace {

// The sums are built row by row, so each row is read once and in order: sums[k] gets
// row[(k + shift) mod n] added, as two contiguous runs. Byte arithmetic wraps as the sums do.
using Sums = std::array<uint8_t, max_record_size>;

void add_rotated(Sums& sums, const uint8_t* row, unsigned n, unsigned shift) {
  const unsigned first_run = n - shift;
  for (unsigned k = 0; k < first_run; ++k) sums[k] = uint8_t(sums[k] + row[shift + k]);
  for (unsigned k = first_run; k < n; ++k) sums[k] = uint8_t(sums[k] + row[k - first_run]);
}

void negate(Sums& sums) {
  for (uint8_t& sum : sums) sum = uint8_t(0u - sum);
}

}  // namespace

bool build_block(const Geometry& g, std::span<const uint8_t> stream_bytes,
                 std::span<uint8_t> block) {
  const unsigned d = g.payload_size;
  const unsigned columns = d + 1u;
  if (block.size() < block_buffer_size(g) || stream_bytes.size() > g.data_bytes_per_block())
    return false;
  uint8_t* rows = block.data();
  uint8_t* column_line = rows + record_offset(g, d + 1);
  uint8_t* diagonal_line = rows + record_offset(g, d + 2);
  // Every byte of the block is written below, so nothing is cleared first.
  Sums column_sums{};
  Sums diagonal_sums{};

  for (unsigned line = 1; line <= d; ++line) {
    uint8_t* record = rows + record_offset(g, line);
    record[0] = uint8_t(line);
    size_t first = size_t(line - 1) * d;
    size_t count = first < stream_bytes.size() ? std::min<size_t>(d, stream_bytes.size() - first)
                                               : 0;
    std::copy_n(stream_bytes.begin() + std::min(first, stream_bytes.size()), count, record + 1);
    std::fill(record + 1 + count, record + columns, uint8_t(0));
    add_rotated(column_sums, record, columns, 0);
    add_rotated(diagonal_sums, record, columns, line - 1);
  }
  // The column sums cover the data lines only; the line number column is not sent.
  negate(column_sums);
  column_line[0] = g.column_line_number();
  std::copy_n(column_sums.begin() + 1, d, column_line + 1);

  add_rotated(diagonal_sums, column_line, columns, d);
  negate(diagonal_sums);
  diagonal_line[0] = g.lines_per_block;
  std::copy_n(diagonal_sums.begin(), columns, diagonal_line + 1);

  for (unsigned line = 1; line <= d + 1u; ++line) {
    uint8_t* record = rows + record_offset(g, line);
    put_crc16(record + d + 1, crc16({record, d + 1u}));
  }
  // The new form drops S(D) (the reader restores it from the closing constant): its check
  // covers the renumbered line and S(0) to S(D-1) and overwrites S(D).
  diagonal_line[0] = g.diagonal_line_number;
  size_t covered = g.old_diagonal() ? d + 2u : d + 1u;
  put_crc16(diagonal_line + covered, crc16({diagonal_line, covered}));
  return true;
}

size_t encode_block_line(const Geometry& g, std::span<const uint8_t> block, unsigned slot,
                         std::span<uint8_t> out) {
  if (slot < 1 || slot > g.lines_per_block || block.size() < block_buffer_size(g)) return 0;
  Encoding encoding = slot == g.lines_per_block ? g.diagonal_encoding : g.encoding;
  return encode_line(encoding, block.first(block_buffer_size(g)), record_offset(g, slot), out);
}

}  // namespace kez::format
