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

// The line checks of rows 1 to D+1 and of the diagonal line (renumbered first in the new form).
void put_line_checks(const Geometry& g, uint8_t* rows, const uint16_t* data_checks) {
  const unsigned d = g.payload_size;
  std::array<uint16_t, max_lines_per_block> checks;
  if (data_checks == nullptr) {
    crc16_runs(rows, g.record_size, d + 1u, d + 1u, checks.data());
  } else {
    std::copy_n(data_checks, d, checks.begin());
    checks[d] = crc16({rows + record_offset(g, d + 1), d + 1u});
  }
  for (unsigned line = 1; line <= d + 1u; ++line)
    put_crc16(rows + record_offset(g, line) + d + 1, checks[line - 1]);
  // The new form drops S(D) (the reader restores it from the closing constant): its check
  // covers the renumbered line and S(0) to S(D-1) and overwrites S(D).
  uint8_t* diagonal_line = rows + record_offset(g, d + 2);
  diagonal_line[0] = g.diagonal_line_number;
  size_t covered = g.old_diagonal() ? d + 2u : d + 1u;
  put_crc16(diagonal_line + covered, crc16({diagonal_line, covered}));
}

#if !defined(DOS_REAL_MODE)
// The host builds a block of D*D stream bytes with the row length known at compile time and
// the sums in vector registers, all read from the stream bytes, which were written long
// before (reading back rows just stored at other offsets stalls the processor).
//
// The diagonal sums need no wrapping: row r (from 0) adds its column c to
// S((c - r) mod (D+1)), and its payload byte at column c is stream byte r*D + c - 1. Taken as
// rows of D+1 bytes, the stream has byte q*(D+1) + m in row q, column m; then for k >= 2,
// S(k) takes exactly column k-1 of rows 0 to D-2 of that view, S(1) column 0 and the last
// stream byte, S(0) column D. What is left are the line numbers (row r's number on
// S((-r) mod (D+1))) and the column-check row, whose cell c lands on S((c + 1) mod (D+1)).
using Bytes16 = uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const uint8_t* p) {
  Bytes16 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// The byte sums of count rows of Width bytes, stride apart, into out (Width rounded up to
// whole vectors). Every row but the last is read in whole vectors, into the row after it (the
// lanes past Width are not used); the last through a copy, so nothing past it is read.
template <unsigned Width, unsigned Stride>
void add_rows(const uint8_t* p, unsigned count, uint8_t* out) {
  constexpr unsigned vectors = (Width + 15) / 16;
  Bytes16 sums[vectors] = {};
  for (unsigned r = 0; r + 1 < count; ++r, p += Stride)
    for (unsigned i = 0; i < vectors; ++i) sums[i] += load16(p + 16 * i);
  uint8_t last[vectors * 16] = {};
  __builtin_memcpy(last, p, Width);
  for (unsigned i = 0; i < vectors; ++i) sums[i] += load16(last + 16 * i);
  __builtin_memcpy(out, sums, sizeof sums);
}

// The data lines of a full block (number and payload) and their column sums, each stream
// vector loaded once for both. Every line but the last is stored in whole vectors, into the
// line after it, which is written next.
template <unsigned D>
void copy_data_lines(const uint8_t* stream, uint8_t* rows, uint8_t* columns) {
  constexpr unsigned vectors = (D + 15) / 16, record = D + 3;
  Bytes16 sums[vectors] = {};
  for (unsigned r = 0; r + 1 < D; ++r, stream += D) {
    uint8_t* line = rows + r * record;
    line[0] = uint8_t(r + 1);
    for (unsigned i = 0; i < vectors; ++i) {
      Bytes16 v = load16(stream + 16 * i);
      sums[i] += v;
      __builtin_memcpy(line + 1 + 16 * i, &v, sizeof v);
    }
  }
  uint8_t* line = rows + (D - 1) * record;
  line[0] = uint8_t(D);
  uint8_t last[vectors * 16] = {};
  __builtin_memcpy(last, stream, D);
  __builtin_memcpy(line + 1, stream, D);
  for (unsigned i = 0; i < vectors; ++i) sums[i] += load16(last + 16 * i);
  __builtin_memcpy(columns, sums, sizeof sums);
}

template <unsigned D>
void build_full_block(const Geometry& g, const uint8_t* stream, uint8_t* rows) {
  constexpr unsigned n = D + 1, record = D + 3;
  static_assert((D + 15) / 16 * 16 + 1 <= 2 * record, "a line's vectors stay in the next line");
  uint8_t columns[(D + 15) / 16 * 16];    // data column c (from 0) of rows 0 to D-1
  uint8_t diagonals[(n + 15) / 16 * 16];  // column m of rows 0 to D-2 in rows of D+1
  copy_data_lines<D>(stream, rows, columns);
  add_rows<n, n>(stream, D - 1, diagonals);
  uint8_t* column_line = rows + D * record;
  column_line[0] = uint8_t(n);
  for (unsigned c = 1; c <= D; ++c) column_line[c] = uint8_t(0u - columns[c - 1]);
  uint8_t* diagonal_line = rows + (D + 1) * record;
  diagonal_line[0] = g.lines_per_block;
  uint8_t* sums = diagonal_line + 1;
  sums[0] = uint8_t(columns[D - 1] - diagonals[D] - 1u);
  sums[1] = uint8_t(0u - diagonals[0] - stream[D * D - 1] - n);
  for (unsigned k = 2; k <= D; ++k)
    sums[k] = uint8_t(columns[k - 2] - diagonals[k - 1] - (n - k + 1));
  std::array<uint16_t, D> checks;
  bool folded = crc16_numbered_runs(stream, D, 1, D, checks.data());
  put_line_checks(g, rows, folded ? checks.data() : nullptr);
}

template <unsigned D>
void build_block_of(const Geometry& g, std::span<const uint8_t> stream_bytes, uint8_t* rows) {
  if (stream_bytes.size() == D * D) return build_full_block<D>(g, stream_bytes.data(), rows);
  // A short block: its unsent lines are zero lines.
  uint8_t padded[D * D];
  std::copy(stream_bytes.begin(), stream_bytes.end(), padded);
  std::fill(padded + stream_bytes.size(), padded + D * D, uint8_t(0));
  build_full_block<D>(g, padded, rows);
}

// Whether the host's block builder takes the geometry; false leaves the block to the generic one.
bool build_block_fast(const Geometry& g, std::span<const uint8_t> stream_bytes, uint8_t* rows) {
  if (g.record_size != g.payload_size + 3u) return false;
  switch (g.payload_size) {
    case 60:
      build_block_of<60>(g, stream_bytes, rows);
      return true;
    case 66:
      build_block_of<66>(g, stream_bytes, rows);
      return true;
    case 70:
      build_block_of<70>(g, stream_bytes, rows);
      return true;
  }
  return false;
}
#endif

}  // namespace

bool build_block(const Geometry& g, std::span<const uint8_t> stream_bytes,
                 std::span<uint8_t> block) {
  const unsigned d = g.payload_size;
  const unsigned columns = d + 1u;
  if (block.size() < block_buffer_size(g) || stream_bytes.size() > g.data_bytes_per_block())
    return false;
#if !defined(DOS_REAL_MODE)
  if (build_block_fast(g, stream_bytes, block.data())) return true;
#endif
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

  put_line_checks(g, rows, nullptr);
  return true;
}

size_t encode_block_line(const Geometry& g, std::span<const uint8_t> block, unsigned slot,
                         std::span<uint8_t> out) {
  if (slot < 1 || slot > g.lines_per_block || block.size() < block_buffer_size(g)) return 0;
  Encoding encoding = slot == g.lines_per_block ? g.diagonal_encoding : g.encoding;
  return encode_line(encoding, block.first(block_buffer_size(g)), record_offset(g, slot), out);
}

}  // namespace kez::format
