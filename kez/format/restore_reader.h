// The restore side's line reader: finds encoded lines anywhere in arbitrary text, keeps the
// input line number, and with line ends ignored steps back after a failed attempt so that every
// position is tried as a line start.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/geometry.h"
#include "kez/format/line_codec.h"

namespace kez::format {

// The input of one restore run: a file or standard input, read through the platform.
class RestoreInput {
 public:
  struct ReadResult {
    uint16_t count;  // 0 at end of input
    bool failed;
  };
  virtual ReadResult read(uint8_t* /*destination*/, uint16_t /*max*/) { return {0, false}; }
  // Positions the input at an absolute offset; false when the input cannot be positioned.
  virtual bool seek(uint32_t /*offset*/) { return false; }

 protected:
  ~RestoreInput() = default;
};

// Input line numbers stop at 99,999,999, as the progress line and the reports show them.
inline constexpr uint32_t max_input_line = 99'999'999;

enum class ReadStatus : uint8_t { line, end_of_input, read_error };

struct ReadLine {
  ReadStatus status;
  Encoding encoding;       // the decoder that accepted the record
  uint32_t first_line;     // input line number of the record's first character
  uint32_t look_start_lf;  // LF bytes read when the look for this record began
};

class LineReader {
 public:
  // window: where the input is kept while it is read; its size bounds what an attempt can
  // step back over from memory. Beyond it the reader positions the input instead, so a long
  // attempt is never cut short on inputs that can be positioned (files).
  LineReader(RestoreInput& input, std::span<uint8_t> window, bool line_ends_ignored);

  // The next decoded and checked record. current is the geometry of the kez file being
  // restored, or nullptr while searching for a header. The answer is filled in, not returned:
  // a returned one is put together in memory and read back in halves, which stalls on the host.
  void next(const Geometry* current, LineRecord& record, ReadLine& line);

  // 1 plus the LF bytes before the read position.
  uint32_t line_number() const { return capped(line_feeds_ + 1); }
  static uint32_t capped(uint32_t n) { return n > max_input_line ? max_input_line : n; }

 private:
  static bool refill_hook(void* self, const uint8_t*& next, const uint8_t*& end);
  bool refill_for_attempt(const uint8_t*& next, const uint8_t*& end);
  // Reads more input behind the valid bytes after dropping those before keep; false at end of
  // input or on a read error.
  bool fill_from(size_t keep);
  bool step_back_to_mark();
  // One attempt from the character before next_ (c); its end goes to attempt_end_.
  DecodeResult attempt(Encoding decoder, uint8_t c, LineRecord& record);
  bool ends_its_line(size_t end) const;
  // Whether the line after a failed attempt is a whole record; if so the reader stands there.
  bool next_line_is_record(const Geometry* current, Encoding failed);
  // Whether an accepted record that does not end its line gave way to one that starts inside
  // it and does; if not, the reader stands after the first record, its feeds counted.
  bool record_within(const Geometry* current, LineRecord& record, ReadLine& line,
                     uint32_t look_start_lf, uint32_t feeds);
  uint32_t count_line_feeds(size_t from, size_t to) const;
  // The LF bytes of the running attempt in window_[counted_to_, end).
  uint32_t uncounted_line_feeds(size_t end) const;

  RestoreInput& input_;
  std::span<uint8_t> window_;
  bool line_ends_ignored_;
  uint32_t base_ = 0;  // input offset of window_[0]
  size_t valid_ = 0;   // bytes of window_ that hold input
  size_t next_ = 0;    // read position in window_
  uint32_t line_feeds_ = 0;
  bool input_ended_ = false;
  bool read_failed_ = false;

  // The running attempt.
  size_t mark_ = 0;  // just after the candidate's first character
  uint32_t mark_offset_ = 0;
  size_t counted_to_ = 0;  // attempt bytes before this are in attempt_line_feeds_
  uint32_t attempt_line_feeds_ = 0;
  bool mark_lost_ = false;  // the window could not hold the attempt
  size_t attempt_end_ = 0;
  uint32_t line_checked_ = 0xFFFFFFFFu;  // input offset of the last line next_line_is_record tried
};

}  // namespace kez::format
