// One line record to one text line and back: the five encodings, the tolerant decoders and the
// line check.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/alphabets.h"
#include "kez/format/geometry.h"

namespace kez::format {

// Delivers input one character at a time from a window of bytes. When the window is used up
// the refill hook (if any) supplies the next one; without a hook, or when the hook has no more,
// the source is at end of input. CR and LF are line ends unless line ends are ignored, in which
// case they arrive as ordinary bytes (which no alphabet contains).
class CharSource {
 public:
  static constexpr int line_end = 0x100;
  static constexpr int end_of_input = 0x101;

  // Sets [next, end) to the next non-empty window and returns true, or returns false at end of
  // input.
  using Refill = bool (*)(void* context, const uint8_t*& next, const uint8_t*& end);

  explicit CharSource(std::span<const uint8_t> window, bool line_ends_ignored = false,
                      Refill refill = nullptr, void* context = nullptr)
      : next_(window.data()),
        end_(window.data() + window.size()),
        refill_(refill),
        context_(context),
        line_ends_ignored_(line_ends_ignored) {}

  int get() {
    if (next_ == end_ && !refill()) return end_of_input;
    uint8_t c = *next_++;
    ++characters_read_;
    if (!line_ends_ignored_ && (c == '\r' || c == '\n')) return line_end;
    return c;
  }

  // Characters taken so far (line ends included, end of input not).
  uint32_t characters_read() const { return characters_read_; }
  // The current window: the next character to be delivered and the window's end.
  const uint8_t* position() const { return next_; }
  const uint8_t* window_end() const { return end_; }
  // Takes the characters up to `to` (within the current window) as read.
  void advance(const uint8_t* to) {
    characters_read_ += uint32_t(to - next_);
    next_ = to;
  }
  bool line_ends_ignored() const { return line_ends_ignored_; }

 private:
  bool refill() {
    if (ended_ || refill_ == nullptr || !refill_(context_, next_, end_) || next_ == end_) {
      ended_ = true;
      return false;
    }
    return true;
  }

  const uint8_t* next_;
  const uint8_t* end_;
  Refill refill_;
  void* context_;
  uint32_t characters_read_ = 0;
  bool line_ends_ignored_;
  bool ended_ = false;
};

// Bytes the codecs may load or store past a record's end: the host's decoders and encoders
// move eight bytes at a time, and the bit buffers load a word up to eight bytes beyond the
// last byte they take.
inline constexpr size_t codec_look_ahead = 16;

// A decoded record, with room for the decoders' stores past its end, so that they write
// straight into it; bytes beyond its check length are zero.
using LineRecord = std::array<uint8_t, max_record_size + codec_look_ahead>;

enum class DecodeStatus : uint8_t {
  accepted,
  bad_first_character,  // the candidate's first character cannot start a line of this encoding
  out_of_range,         // a field value no encoder produces
  line_end,             // cut by CR or LF
  end_of_input,
  check_failed,
};

// Eight bytes, so that it comes back in one register.
struct DecodeResult {
  uint32_t characters_read;  // taken from the source by this attempt, after its first character
  DecodeStatus status;
  // Decoded straight from the source's window with no character skipped, so the attempt read
  // no line end (which no alphabet holds).
  bool from_window = false;
  bool accepted() const { return status == DecodeStatus::accepted; }
};

// The number of record bytes one line of the encoding carries.
constexpr size_t encoded_record_size(Encoding encoding) {
  return encoding == Encoding::eight_bit_long ? 70 : encoding_geometry(encoding).record_size;
}

// Writes the text of the record at block[offset] (no CR LF) and returns its length, or 0 when
// out is too small or the line number has no symbol. The encodings that need one or two bits
// more than the record holds take them from the byte that follows it in the block, and zero
// bits past the block's end.
size_t encode_line(Encoding encoding, std::span<const uint8_t> block, size_t offset,
                   std::span<uint8_t> out);

// Encodes count records of a block, record i at block[offset + i * stride], each line followed
// by CR LF, and returns the bytes written, or 0 when out is too small or a record cannot be
// encoded. May write a few bytes of out past what it returns.
size_t encode_lines(Encoding encoding, std::span<const uint8_t> block, size_t offset, size_t stride,
                    size_t count, std::span<uint8_t> out);

// Decodes one candidate line whose first character the caller has read already, then checks
// it. 8bit decoding reads the long old-format line when the line number is 68.
DecodeResult decode_line(Encoding encoding, uint8_t first, CharSource& source, LineRecord& record);

// The check length depends on the line number alone: one byte more for the old-format
// diagonal-check line number, whatever the encoding.
constexpr size_t check_length(Encoding encoding, uint8_t line_number) {
  const Geometry& g = encoding_geometry(encoding);
  return g.record_size + (line_number == g.lines_per_block ? 1 : 0);
}

// True when the CRC-16 register run over the bytes (check bytes included) ends at the residue.
bool check_line(std::span<const uint8_t> record);

// The character that names line n at the start of its text line. Inline: the store asks for
// it on every line.
constexpr uint8_t line_number_character(Encoding encoding, uint8_t line_number) {
  bool seven_bit = encoding == Encoding::seven_bit || encoding == Encoding::non_kana;
  return seven_bit ? seven_bit_alphabet[line_number % seven_bit_alphabet.size()]
                   : eight_bit_alphabet[line_number % eight_bit_alphabet.size()];
}

}  // namespace kez::format
