// The progress line of one kez file on the console: where it came from, where it goes, a
// counter of lines done and one mark per block.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kez/frontend/restore_platform.h"

namespace kez {

class ProgressLine {
 public:
  // The line ends before this column, so that writing it never moves the cursor to the next
  // line of an 80-column console and the CR that starts every redraw stays on the line.
  static constexpr size_t width = 79;

  // "[line] name(slot) : ", written at once.
  void begin(RestorePlatform& console, uint32_t input_line, std::string_view name,
             std::string_view slot_letters);
  // "<p/N>" in place of the blank after the slot.
  void add_part(uint8_t volume, uint8_t volumes);
  // Writes the line up to its ": " again (over the question).
  void write_head(RestorePlatform& console);
  // The output is chosen: mark is 0 for the plain name, '?' for a compared file and '>' for
  // another name written; then the counter, the total and one dot per block. keep_progress:
  // the output changes while the kez file is under way, so the counter and the marks stay.
  void show_output(RestorePlatform& console, char mark, std::string_view name, uint32_t total_lines,
                   uint32_t blocks, bool quick, bool keep_progress = false);
  void line_done(RestorePlatform& console);
  void block_mark(RestorePlatform& console, char mark);
  // The line's writes are collected and written together (at each block mark at the latest),
  // so a counter update costs no system call of its own; anything else written to the
  // console must flush them first.
  void flush(RestorePlatform& console);

  // Paced, the counter and the marks are redrawn at most every redraw_interval hundredths of a
  // second by the platform's clock, and flush draws what is still owed, so the line always
  // ends in its final state; a redraw writes what changed as an unpaced line would (the
  // changed digits after backspaces, or the whole line after a mark or a longer counter).
  // Unpaced, every change is written as it happens.
  static constexpr uint32_t redraw_interval = 10;
  // Reading the clock is a system call of its own, which a fast restore would make more often
  // than it draws: it is asked once per fewest_changes_per_clock changes at first, twice as
  // many after an ask that found the clock where it was (up to changes_per_clock), half as many
  // after one that found it a redraw interval on.
  static constexpr uint32_t fewest_changes_per_clock = 32;
  static constexpr uint32_t changes_per_clock = 1024;
  void set_paced(bool paced) { paced_ = paced; }
  // Collected, the writes of an unpaced line are held until the buffer is full or something
  // else is written, not written at each block mark: for a console that nobody watches (a
  // file, a pipe), where the bytes and their order are all that counts.
  void set_collected(bool collected) { collected_ = collected; }

 private:
  void render(bool pad = true);
  void write_whole(RestorePlatform& console);
  // The whole line is to be written again: now, or at the next redraw when paced.
  void whole_changed(RestorePlatform& console);
  void redraw_if_due(RestorePlatform& console);
  void redraw(RestorePlatform& console);
  void put(RestorePlatform& console, std::string_view text);

  std::array<char, 80> head_{};  // CR and "[line] name(slot)" with its part, without the blank
  size_t head_length_ = 0;
  std::array<char, 160> choice_{};  // ": ", "? name: " or "> name: "
  size_t choice_length_ = 0;
  uint32_t done_ = 0;
  uint32_t total_ = 0;
  bool quick_ = false;
  size_t dots_ = 0;
  std::array<char, width> marks_{};
  size_t marks_length_ = 0;

  std::array<char, 300> text_{};
  size_t length_ = 0;
  size_t counter_at_ = 0;
  size_t counter_length_ = 0;
  std::array<char, 4096> pending_{};
  size_t pending_length_ = 0;

  bool paced_ = false;
  bool collected_ = false;
  bool whole_owed_ = false;
  bool counter_owed_ = false;
  uint32_t last_redraw_ = 0;
  uint32_t changes_since_clock_ = 0;
  uint32_t clock_every_ = fewest_changes_per_clock;
  uint32_t last_clock_ = 0;               // the clock at the last ask
  std::array<char, 10> shown_counter_{};  // the counter's digits as last written
};

}  // namespace kez
