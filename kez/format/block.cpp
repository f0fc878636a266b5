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

// The sums are built row by row, so each row is read once and in order, in runs the compiler
// can vectorise. Byte arithmetic wraps as the sums do.
using Row = std::array<uint8_t, max_record_size>;

void add_row(uint8_t* sums, const uint8_t* row, unsigned n) {
  for (unsigned c = 0; c < n; ++c) sums[c] = uint8_t(sums[c] + row[c]);
}

// Row i (from 0) adds its column c to S((c - i) mod n): laid out twice as wide, that is one
// run at offset n - i, and S(k) is the sum of the two halves at k and n + k.
class DiagonalSums {
 public:
  // The bound always holds; stated, it lets the compiler see that the run stays inside.
  void add(const uint8_t* row, unsigned n, unsigned i) {
    if (n <= max_record_size) add_row(halves_.data() + (n - i) % n, row, n);
  }
  uint8_t negated(unsigned n, unsigned k) const {
    return uint8_t(0u - (halves_[k] + halves_[n + k]));
  }

 private:
  std::array<uint8_t, 2 * max_record_size> halves_{};
};

}  // namespace

bool build_block(const Geometry& g, std::span<const uint8_t> stream_bytes,
                 std::span<uint8_t> block) {
  const unsigned d = g.payload_size;
  const unsigned columns = d + 1u;
  if (block.size() < block_buffer_size(g) || stream_bytes.size() > g.data_bytes_per_block())
    return false;
  uint8_t* rows = block.data();
  Row column_sums{};
  DiagonalSums diagonal_sums;

  // Every byte of the block is written below, so nothing is cleared first.
  for (unsigned line = 1; line <= d; ++line) {
    uint8_t* record = rows + record_offset(g, line);
    record[0] = uint8_t(line);
    size_t first = std::min(size_t(line - 1) * d, stream_bytes.size());
    size_t count = std::min<size_t>(d, stream_bytes.size() - first);
    std::copy_n(stream_bytes.begin() + first, count, record + 1);
    std::fill(record + 1 + count, record + columns, uint8_t(0));
    add_row(column_sums.data(), record, columns);
    diagonal_sums.add(record, columns, line - 1);
  }
  // Column 0 is the line numbers, which have no sum.
  uint8_t* column_line = rows + record_offset(g, d + 1);
  column_line[0] = g.column_line_number();
  for (unsigned j = 1; j <= d; ++j) column_line[j] = uint8_t(0u - column_sums[j]);

  diagonal_sums.add(column_line, columns, d);
  uint8_t* diagonal_line = rows + record_offset(g, d + 2);
  diagonal_line[0] = g.lines_per_block;
  for (unsigned k = 0; k <= d; ++k) diagonal_line[1 + k] = diagonal_sums.negated(columns, k);

  std::array<uint16_t, max_lines_per_block> checks;
  crc16_runs(rows, g.record_size, d + 1u, d + 1u, checks.data());
  for (unsigned line = 1; line <= d + 1u; ++line)
    put_crc16(rows + record_offset(g, line) + d + 1, checks[line - 1]);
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
