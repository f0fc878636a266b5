#include "kez/format/rebuild.h"

#include <algorithm>
#include <array>
#include <utility>

#include "kez/format/block.h"

namespace kez::format {
namespace {

// Makes every payload column of rows 1 to D+1 sum to zero again by setting row `line` (which
// need not hold anything meaningful before).
void rebuild_from_columns(BlockMatrix& m, unsigned line) {
  const Geometry& g = m.geometry();
  const size_t stride = g.record_size;
  uint8_t* lost = m.row(line);
  for (unsigned j = 1; j <= g.payload_size; ++j) {
    unsigned sum = 0;
    for (unsigned i = 1; i <= g.payload_size + 1u; ++i)
      if (i != line) sum += m.row(1)[(i - 1) * stride + j];
    lost[j] = uint8_t(0u - sum);
  }
  lost[0] = uint8_t(line);
}

// Two lost rows a < b among rows 1 to D+1: walk alternately along a wrapped diagonal (which
// gives row b's cell on it) and down a column (which gives row a's). D+1 is prime, so steps of
// d = b - a reach every column. The sums of every column and every diagonal over the known
// rows are taken first, row by row (the lost rows counted as zero), so each step of the walk
// adds only the one cell it has just found.
void rebuild_by_chain(BlockMatrix& m, unsigned a, unsigned b) {
  const Geometry& g = m.geometry();
  const unsigned columns = g.payload_size + 1u;
  const unsigned diagonal_row = g.lines_per_block;
  const unsigned d = b - a;
  std::fill_n(m.row(a), columns, uint8_t(0));
  std::fill_n(m.row(b), columns, uint8_t(0));
  // Row i (from 1) adds its column c to the diagonal k = (c - i + 1) mod n: laid out twice as
  // wide, one run at offset n - (i - 1); diagonal k is the sum of the halves at k and n + k.
  std::array<uint8_t, max_record_size> column_sums{};
  std::array<uint8_t, 2 * max_record_size> diagonal_halves{};
  for (unsigned i = 1; i <= columns; ++i) {
    const uint8_t* row = m.row(i);
    uint8_t* diagonal = diagonal_halves.data() + (columns - (i - 1)) % columns;
    for (unsigned c = 0; c < columns && columns <= max_record_size; ++c) {
      column_sums[c] = uint8_t(column_sums[c] + row[c]);
      diagonal[c] = uint8_t(diagonal[c] + row[c]);
    }
  }
  auto diagonal_sum = [&](unsigned k) {
    return unsigned(diagonal_halves[k] + diagonal_halves[columns + k] + m.cell(diagonal_row, k));
  };
  m.cell(a, 0) = uint8_t(a);
  // Columns wrap by a subtraction: a division per step would cost more than the step.
  auto wrapped = [columns](unsigned column) {
    return column >= columns ? column - columns : column;
  };
  // The diagonal through row a at column c starts at column c + to_diagonal (wrapped) of row 1.
  const unsigned to_diagonal = (columns + 1 - a) % columns;
  unsigned c = 0;
  for (unsigned pass = 0; pass < columns; ++pass) {
    const unsigned k = wrapped(c + to_diagonal);
    const unsigned next = wrapped(c + d);
    m.cell(b, next) = uint8_t(0u - (diagonal_sum(k) + m.cell(a, c)));
    c = next;
    m.cell(a, c) = uint8_t(0u - (column_sums[c] + m.cell(b, c)));
  }
  // The last pass reached column 0 and left a meaningless value there.
  m.cell(a, 0) = uint8_t(a);
}

}  // namespace

void BlockMatrix::store(const LineRecord& record) {
  const Geometry& g = *geometry_;
  uint8_t line = record[0];
  if (line >= 1 && line <= g.payload_size + 1u) {
    copy_row_bytes(row(line), record.data(), g.record_size);
  } else if (line == g.lines_per_block || line == g.lines_per_block + 1u) {
    copy_row_bytes(row(g.lines_per_block), record.data() + 1, g.record_size);
  }
}

void BlockMatrix::store_zero_line(unsigned line) {
  std::fill_n(row(line), geometry_->record_size, uint8_t(0));
  row(line)[0] = uint8_t(line);
}

void restore_closing_sum(const Geometry& g, LineRecord& record) {
  record[g.payload_size + 1u] = closing_sum(g, record.data() + 1);
}

bool rebuild(BlockMatrix& matrix, const MissingLines& missing) {
  const Geometry& g = matrix.geometry();
  const unsigned column_row = g.payload_size + 1u;
  if (missing.count() > 2) return false;
  for (size_t i = 0; i < missing.count(); ++i)
    if (missing[i].line < 1 || missing[i].line > g.lines_per_block) return false;
  if (missing.count() == 0) return true;
  unsigned a = missing[0].line;
  unsigned b = missing.count() == 2 ? missing[1].line : a;
  if (a > b) std::swap(a, b);
  if (a == b || b > column_row) {
    // One row to find, or the second loss is the diagonal-check line, which is not needed.
    if (a <= column_row) rebuild_from_columns(matrix, a);
  } else {
    rebuild_by_chain(matrix, a, b);
  }
  return true;
}

uint8_t reported_line_character(const Geometry& g, uint8_t line, uint8_t header_version) {
  if (line == g.lines_per_block && header_version != 0) line = uint8_t(line + 1);
  return line_number_character(g.encoding, line);
}

}  // namespace kez::format
