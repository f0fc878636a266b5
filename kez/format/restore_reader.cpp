#include "kez/format/restore_reader.h"

#include <algorithm>
#include <optional>

namespace kez::format {
namespace {

constexpr size_t read_piece = 4096;

// The decoder a candidate's first character selects. "#" and "!" start header records in every
// state; a "!" that arrives with bit 7 set (0xA1) is one too, except in shift JIS, where 0xA1 is
// the column-check line's katakana.
std::optional<Encoding> start_decoder(uint8_t c, const Geometry* current) {
  if (c == '#') return Encoding::eight_bit;
  if (c == '!') return Encoding::seven_bit;
  if (current != nullptr && current->encoding == Encoding::shift_jis) return Encoding::shift_jis;
  if (c == 0xA1) return Encoding::seven_bit;
  if (current == nullptr) return std::nullopt;
  return current->encoding;
}

}  // namespace

LineReader::LineReader(RestoreInput& input, std::span<uint8_t> window, bool line_ends_ignored)
    : input_(input), window_(window), line_ends_ignored_(line_ends_ignored) {}

// Eight bytes at a time: a word without an LF (the usual case: an accepted line has none) is
// passed over whole, and only a word that holds one is counted byte by byte.
uint32_t LineReader::count_line_feeds(size_t from, size_t to) const {
  constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
  const uint8_t* p = window_.data() + from;
  const uint8_t* end = window_.data() + to;
  uint32_t count = 0;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    __builtin_memcpy(&word, p, sizeof word);
    uint64_t x = word ^ (ones * '\n');  // a zero byte where an LF was
    if (((x - ones) & ~x & highs) == 0) continue;
    for (int i = 0; i < 8; ++i) count += p[i] == '\n';
  }
  for (; p < end; ++p) count += *p == '\n';
  return count;
}

uint32_t LineReader::uncounted_line_feeds(size_t end) const {
  if (line_ends_ignored_) return count_line_feeds(counted_to_, end);
  // A line end cuts every attempt short, so only its last character can be an LF.
  return end > counted_to_ && window_[end - 1] == '\n' ? 1 : 0;
}

bool LineReader::fill_from(size_t keep) {
  if (keep > 0) {
    std::copy(window_.begin() + keep, window_.begin() + valid_, window_.begin());
    base_ += uint32_t(keep);
    valid_ -= keep;
    next_ = next_ > keep ? next_ - keep : 0;
    mark_ = mark_ > keep ? mark_ - keep : 0;
    counted_to_ = counted_to_ > keep ? counted_to_ - keep : 0;
  }
  if (input_ended_ || read_failed_ || valid_ == window_.size()) return false;
  size_t room = std::min(window_.size() - valid_, read_piece);
  RestoreInput::ReadResult r = input_.read(window_.data() + valid_, uint16_t(room));
  if (r.failed) {
    read_failed_ = true;
    return false;
  }
  if (r.count == 0) {
    input_ended_ = true;
    return false;
  }
  valid_ += std::min<size_t>(r.count, room);
  return true;
}

bool LineReader::refill_hook(void* self, const uint8_t*& next, const uint8_t*& end) {
  return static_cast<LineReader*>(self)->refill_for_attempt(next, end);
}

bool LineReader::refill_for_attempt(const uint8_t*& next, const uint8_t*& end) {
  size_t keep = valid_;
  if (line_ends_ignored_ && !mark_lost_) {
    keep = mark_;
    if (keep == 0 && valid_ == window_.size()) {
      // The attempt outgrew the window: the step back positions the input instead. An input
      // that cannot be positioned (a pipe) ends the attempt here, as a failed one, so that the
      // step back still finds every byte after its start in the window.
      if (!input_.seek(base_ + uint32_t(valid_))) return false;
      mark_lost_ = true;
      keep = valid_;
    }
  }
  // The attempt has taken every valid byte; only a step back can need them again.
  attempt_line_feeds_ += count_line_feeds(counted_to_, valid_);
  size_t first_new = valid_ - keep;
  bool more = fill_from(keep);
  // Even at the end the window may have moved: the source's position must follow it.
  counted_to_ = first_new;
  next = window_.data() + first_new;
  end = window_.data() + valid_;
  return more;
}

bool LineReader::step_back_to_mark() {
  if (!mark_lost_) {
    next_ = mark_;
    return true;
  }
  // An input that cannot be positioned goes on after the attempt, as without /lf.
  if (!input_.seek(mark_offset_)) return false;
  base_ = mark_offset_;
  valid_ = next_ = mark_ = counted_to_ = 0;
  input_ended_ = false;
  return true;
}

DecodeResult LineReader::attempt(Encoding decoder, uint8_t c, LineRecord& record) {
  mark_ = counted_to_ = next_;
  mark_offset_ = base_ + uint32_t(next_);
  attempt_line_feeds_ = 0;
  mark_lost_ = false;
  CharSource source(window_.subspan(next_, valid_ - next_), line_ends_ignored_, &refill_hook, this);
  DecodeResult result = decode_line(decoder, c, source, record);
  attempt_end_ = size_t(source.position() - window_.data());
  return result;
}

// Whether only blanks stand between the end of an attempt and the next line end (or the end of
// what the window holds, which is taken as one).
bool LineReader::ends_its_line(size_t end) const {
  for (size_t i = end; i < valid_; ++i) {
    uint8_t c = window_[i];
    if (c == '\r' || c == '\n') return true;
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// With line ends ignored every position is tried, and a line check passes by chance about once
// in a few hundred thousand attempts. Such a record starts in text that is not kez text (a title
// line, the quotation marks of a reply) and runs on into the record behind it, which it would
// use up, so it ends inside that record rather than at a line end. A record that does not end
// its line therefore gives way to a record that starts inside it and does; when none does (a
// line with other text behind a record), it stands.
bool LineReader::record_within(const Geometry* current, LineRecord& record, ReadLine& line,
                               uint32_t look_start_lf, uint32_t feeds) {
  if (mark_lost_) return false;
  const uint32_t feeds_before = line_feeds_;
  const uint32_t first_offset = mark_offset_;  // the character after the record's first one
  const uint32_t end_offset = base_ + uint32_t(attempt_end_);
  uint32_t counted = first_offset;
  LineRecord other;
  for (uint32_t at = first_offset; at < end_offset; ++at) {
    if (at < base_ || at - base_ >= valid_) break;
    size_t index = at - base_;
    // An attempt's refill may drop its first character (never a line feed) from the window.
    line_feeds_ += count_line_feeds(counted > base_ ? counted - base_ : 0, index);
    counted = at;
    std::optional<Encoding> decoder = start_decoder(window_[index], current);
    if (!decoder || window_[index] == '\r' || window_[index] == '\n') continue;
    const uint32_t first_line = line_number();
    next_ = index + 1;
    DecodeResult result = attempt(*decoder, window_[index], other);
    if (result.accepted() && !mark_lost_ && ends_its_line(attempt_end_)) {
      next_ = attempt_end_;
      line_feeds_ += attempt_line_feeds_ + uncounted_line_feeds(next_);
      record = other;
      line = {ReadStatus::line, *decoder, first_line, look_start_lf};
      return true;
    }
    if (mark_lost_) break;
  }
  // The first record stands: the reader goes on after it.
  line_feeds_ = feeds_before + feeds;
  if (end_offset >= base_ && end_offset - base_ <= valid_) {
    next_ = end_offset - base_;
  } else if (input_.seek(end_offset)) {
    base_ = end_offset;
    valid_ = next_ = mark_ = counted_to_ = 0;
    input_ended_ = false;
  }
  return false;
}

// After a failed attempt with line ends ignored, the rest of its line is tried position by
// position. When that rest is shorter than a record's line and the next line is a whole record
// by itself, no record can start in the rest without running into it (and giving way to it),
// so the reader goes on at the next line: a title line then costs one attempt instead of one
// per character.
bool LineReader::next_line_is_record(const Geometry* current, Encoding failed) {
  if (mark_lost_) return false;
  size_t t = mark_;
  while (t < valid_ && window_[t] != '\n') ++t;
  // A record can still start in a rest as long as a record's line (a quoted line).
  if (t - mark_ + 1 >= text_line_length(failed)) return false;
  while (t < valid_ && (window_[t] == '\r' || window_[t] == '\n')) ++t;
  if (t >= valid_ || base_ + uint32_t(t) == line_checked_) return false;
  line_checked_ = base_ + uint32_t(t);  // once for each line, not again for each position
  std::optional<Encoding> decoder = start_decoder(window_[t], current);
  if (!decoder) return false;
  // Line ends kept and no refill: a line the window does not hold whole is not taken.
  CharSource source(window_.subspan(t + 1, valid_ - t - 1));
  LineRecord record;
  if (!decode_line(*decoder, window_[t], source, record).accepted() ||
      !ends_its_line(size_t(source.position() - window_.data())))
    return false;
  line_feeds_ += count_line_feeds(mark_, t);
  next_ = t;
  return true;
}

void LineReader::next(const Geometry* current, LineRecord& record, ReadLine& line) {
  const uint32_t look_start_lf = line_feeds_;
  for (;;) {
    // A line is read from the window at once only when the window holds it whole: with less
    // than the longest line left and no line end in it, the rest moves to the front and more is
    // read behind it. (A line already whole there is taken without waiting for more input.)
    if (valid_ - next_ < max_text_line_length + 2 && !input_ended_ && !read_failed_ &&
        std::find(window_.begin() + next_, window_.begin() + valid_, '\n') ==
            window_.begin() + valid_)
      fill_from(next_);
    if (next_ == valid_ && !fill_from(next_)) {
      ReadStatus end = read_failed_ ? ReadStatus::read_error : ReadStatus::end_of_input;
      line = {end, Encoding::seven_bit, line_number(), look_start_lf};
      return;
    }
    uint8_t c = window_[next_++];
    if (c == '\n') ++line_feeds_;
    // Ignored or not, a line end starts no line in any encoding.
    if (c == '\r' || c == '\n') continue;
    std::optional<Encoding> decoder = start_decoder(c, current);
    if (!decoder) continue;

    const uint32_t first_line = line_number();
    DecodeResult result = attempt(*decoder, c, record);
    if (!result.accepted() && line_ends_ignored_ &&
        (next_line_is_record(current, *decoder) || step_back_to_mark()))
      continue;
    // A line read straight from the window holds no LF: only the others are counted.
    const uint32_t feeds =
        result.from_window ? 0 : attempt_line_feeds_ + uncounted_line_feeds(attempt_end_);
    next_ = attempt_end_;
    if (result.accepted() && line_ends_ignored_ && !ends_its_line(attempt_end_)) {
      if (!record_within(current, record, line, look_start_lf, feeds))
        line = {ReadStatus::line, *decoder, first_line, look_start_lf};
      return;
    }
    line_feeds_ += feeds;
    if (result.accepted()) {
      line = {ReadStatus::line, *decoder, first_line, look_start_lf};
      return;
    }
  }
}

}  // namespace kez::format
