// Lost lines of a block: recording them (at most two per block) and rebuilding them from the
// column and diagonal sums.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/geometry.h"
#include "kez/format/line_codec.h"

namespace kez::format {

// Copies n bytes (48 to 80: a row, a record or a payload) in five 16-byte pieces, all loaded
// before any is stored, so that to may overlap from; for the host, whose library call costs
// more than the copy. Both ranges must hold n bytes.
inline void copy_row_bytes(uint8_t* to, const uint8_t* from, size_t n) {
  uint8_t pieces[5][16];
  const size_t at[5] = {0, 16, 32, n - 32, n - 16};
  for (int i = 0; i < 5; ++i) __builtin_memcpy(pieces[i], from + at[i], 16);
  for (int i = 0; i < 5; ++i) __builtin_memcpy(to + at[i], pieces[i], 16);
}

// The rows of one block as the restore side holds them: row i (1 to D+2) at (i-1)*R; rows 1 to
// D+1 are line records (column 0 the line number), row D+2 holds S(0) to S(D) in columns 0
// to D.
class BlockMatrix {
 public:
  explicit BlockMatrix(const Geometry& g) : geometry_(&g) {}

  const Geometry& geometry() const { return *geometry_; }
  uint8_t* row(unsigned line) { return cells_.data() + size_t(line - 1) * geometry_->record_size; }
  const uint8_t* row(unsigned line) const {
    return cells_.data() + size_t(line - 1) * geometry_->record_size;
  }
  uint8_t& cell(unsigned line, unsigned column) { return row(line)[column]; }

  // Stores a checked record in its row: a data or column-check line whole, a diagonal-check
  // line (number D+2 or D+3) without its line number. A new-form diagonal line must have had
  // its S(D) restored first (restore_closing_sum).
  void store(const LineRecord& record);
  // An unsent data line of a short last block: its line number, then zeros.
  void store_zero_line(unsigned line);

 private:
  const Geometry* geometry_;
  std::array<uint8_t, max_lines_per_block * 73> cells_{};
};

// A new-form diagonal-check line carries S(0) to S(D-1); S(D) goes in place, after S(D-1),
// from the closing constant.
void restore_closing_sum(const Geometry& g, LineRecord& record);

struct MissingLine {
  uint8_t line;         // 1 to D+2
  uint32_t input_line;  // where the reader was looking, for the report
};

// The lost lines of the current block. The third one is kept too, for the error-lines report.
class MissingLines {
 public:
  // False when this is the third loss: the block cannot be rebuilt.
  bool record(uint8_t line, uint32_t input_line) {
    if (count_ < entries_.size()) entries_[count_++] = {line, input_line};
    return count_ < 3;
  }
  void clear() { count_ = 0; }
  size_t count() const { return count_; }
  const MissingLine& operator[](size_t i) const { return entries_[i]; }

 private:
  std::array<MissingLine, 3> entries_{};
  size_t count_ = 0;
};

// Rebuilds one or two lost rows in place; false with three or more losses (or a line number
// outside the block). Afterwards rows 1 to D hold the block's data lines.
bool rebuild(BlockMatrix& matrix, const MissingLines& missing);

// The line-number character the error-lines report shows: the diagonal-check line is named as
// its sender numbered it (D+2 with version 0, D+3 otherwise).
uint8_t reported_line_character(const Geometry& g, uint8_t line, uint8_t header_version);

}  // namespace kez::format
