#include "kez/frontend/restore_progress.h"

#include <algorithm>

#include "kez/frontend/text.h"

namespace kez {
namespace {

// Appends text to buffer[length, size); keeps what fits.
template <size_t N>
void append(std::array<char, N>& buffer, size_t& length, std::string_view text) {
  size_t n = std::min(text.size(), N - length);
  std::copy_n(text.begin(), n, buffer.begin() + length);
  length += n;
}

template <size_t N>
void append_number(std::array<char, N>& buffer, size_t& length, uint32_t value) {
  char digits[10];
  append(buffer, length, {digits, format_decimal(value, digits)});
}

constexpr char backspaces[10] = {'\b', '\b', '\b', '\b', '\b', '\b', '\b', '\b', '\b', '\b'};

}  // namespace

void ProgressLine::begin(RestorePlatform& console, uint32_t input_line, std::string_view name,
                         std::string_view slot_letters) {
  head_length_ = choice_length_ = 0;
  whole_owed_ = counter_owed_ = false;
  append(head_, head_length_, "\r[");
  append_number(head_, head_length_, input_line);
  append(head_, head_length_, "] ");
  append(head_, head_length_, name);
  append(head_, head_length_, "(");
  append(head_, head_length_, slot_letters);
  append(head_, head_length_, ") ");
  append(choice_, choice_length_, ": ");
  write_head(console);
}

void ProgressLine::add_part(uint8_t volume, uint8_t volumes) {
  --head_length_;  // the blank after the slot
  append(head_, head_length_, "<");
  append_number(head_, head_length_, volume);
  append(head_, head_length_, "/");
  append_number(head_, head_length_, volumes);
  append(head_, head_length_, "> ");
}

void ProgressLine::write_head(RestorePlatform& console) {
  put(console, {head_.data(), head_length_});
  put(console, {choice_.data(), choice_length_});
}

void ProgressLine::show_output(RestorePlatform& console, char mark, std::string_view name,
                               uint32_t total_lines, uint32_t blocks, bool quick,
                               bool keep_progress) {
  choice_length_ = 0;
  if (mark != 0) {
    char m[2] = {mark, ' '};
    append(choice_, choice_length_, {m, 2});
    append(choice_, choice_length_, name);
  }
  append(choice_, choice_length_, ": (");
  if (!keep_progress) {
    done_ = 0;
    marks_length_ = 0;
  }
  total_ = total_lines;
  quick_ = quick;
  const size_t marks = marks_length_;
  marks_length_ = 0;
  dots_ = 0;
  render(false);
  // The columns left after ") " hold the dots.
  size_t columns = length_ - 1;
  dots_ = columns < width ? std::min<size_t>(blocks, width - columns) : 0;
  // Marks kept beyond the dots of a longer line give way from the oldest, as at the line's end.
  const size_t kept = std::min(marks, dots_);
  std::copy(marks_.begin() + long(marks - kept), marks_.begin() + long(marks), marks_.begin());
  marks_length_ = kept;
  render();
  write_whole(console);
  whole_owed_ = counter_owed_ = false;
  if (paced_) last_redraw_ = console.clock_hundredths();
}

void ProgressLine::render(bool pad) {
  length_ = 0;
  append(text_, length_, {head_.data(), head_length_});
  append(text_, length_, {choice_.data(), choice_length_});
  counter_at_ = length_;
  append_number(text_, length_, done_);
  counter_length_ = length_ - counter_at_;
  append(text_, length_, "/");
  append_number(text_, length_, total_);
  append(text_, length_, ") ");
  append(text_, length_, {marks_.data(), marks_length_});
  for (size_t i = marks_length_; i < dots_; ++i) append(text_, length_, ".");
  while (pad && length_ - 1 < width && length_ < text_.size()) append(text_, length_, " ");
}

void ProgressLine::write_whole(RestorePlatform& console) {
  put(console, {text_.data(), length_});
  put(console, {text_.data(), counter_at_ + counter_length_});
  std::copy_n(text_.begin() + counter_at_, counter_length_, shown_counter_.begin());
}

void ProgressLine::whole_changed(RestorePlatform& console) {
  if (!paced_) {
    write_whole(console);
    return;
  }
  whole_owed_ = true;
  redraw_if_due(console);
}

void ProgressLine::redraw_if_due(RestorePlatform& console) {
  if (++changes_since_clock_ < clock_every_) return;
  changes_since_clock_ = 0;
  uint32_t now = console.clock_hundredths();
  if (now == last_clock_)
    clock_every_ = std::min(2 * clock_every_, changes_per_clock);
  else if (now < last_clock_ || now - last_clock_ >= redraw_interval)
    clock_every_ = std::max(clock_every_ / 2, fewest_changes_per_clock);
  last_clock_ = now;
  // A clock that went back (past midnight) makes a redraw due too.
  if (now >= last_redraw_ && now - last_redraw_ < redraw_interval) return;
  last_redraw_ = now;
  redraw(console);
}

void ProgressLine::redraw(RestorePlatform& console) {
  const bool whole = whole_owed_, counter = counter_owed_;
  whole_owed_ = counter_owed_ = false;
  if (whole) {
    write_whole(console);
  } else if (counter) {
    // The counter has as many digits as when it was last written (else the whole line is
    // owed): the digits from the first one that changed, after as many backspaces.
    size_t first = 0;
    while (first < counter_length_ && shown_counter_[first] == text_[counter_at_ + first]) ++first;
    put(console, {backspaces, counter_length_ - first});
    put(console, {text_.data() + counter_at_ + first, counter_length_ - first});
    std::copy_n(text_.begin() + counter_at_, counter_length_, shown_counter_.begin());
  }
  flush(console);
}

void ProgressLine::line_done(RestorePlatform& console) {
  ++done_;
  // The counter's digits in the line itself: a carry rewrites only the digits it changed.
  size_t changed = 0;
  size_t i = counter_length_;
  while (i > 0 && text_[counter_at_ + i - 1] == '9') text_[counter_at_ + --i] = '0';
  if (i == 0) {
    // One digit more: the rest of the line moves right and the whole line is written again.
    render();
    if (!quick_) whole_changed(console);
    return;
  }
  ++text_[counter_at_ + i - 1];
  changed = counter_length_ - (i - 1);
  if (quick_) return;
  if (paced_) {
    counter_owed_ = true;
    redraw_if_due(console);
    return;
  }
  // As many backspaces as digits changed, then those digits, straight into the buffer: this
  // runs for every line restored.
  if (pending_length_ + 2 * changed > pending_.size()) flush(console);
  char* to = pending_.data() + pending_length_;
  const char* digits = text_.data() + counter_at_ + counter_length_ - changed;
  for (size_t k = 0; k < changed; ++k) {
    to[k] = '\b';
    to[changed + k] = digits[k];
  }
  pending_length_ += 2 * changed;
}

void ProgressLine::block_mark(RestorePlatform& console, char mark) {
  if (dots_ > 0) {
    if (marks_length_ == dots_) {
      std::copy(marks_.begin() + 1, marks_.begin() + marks_length_, marks_.begin());
      --marks_length_;
    }
    marks_[marks_length_++] = mark;
  }
  render();
  whole_changed(console);
  if (!paced_ && !collected_) flush(console);
}

void ProgressLine::put(RestorePlatform& console, std::string_view text) {
  if (pending_length_ + text.size() > pending_.size()) flush(console);
  if (text.size() > pending_.size()) {
    console.notice(text);
    return;
  }
  // A counter's change is a few bytes: a call to the library's copy costs more than they do.
  char* to = pending_.data() + pending_length_;
  if (text.size() <= sizeof backspaces) {
    for (char c : text) *to++ = c;
  } else {
    std::copy(text.begin(), text.end(), to);
  }
  pending_length_ += text.size();
}

void ProgressLine::flush(RestorePlatform& console) {
  // What the line still owes comes first, so it always ends in its final state.
  if (whole_owed_ || counter_owed_) {
    redraw(console);
    return;
  }
  if (pending_length_ == 0) return;
  console.notice({pending_.data(), pending_length_});
  pending_length_ = 0;
}

}  // namespace kez
