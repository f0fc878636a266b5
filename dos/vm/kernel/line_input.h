// DOS's buffered line input (function 0Ah and cooked reads of CON) with its editing keys: the
// template of the last line (F1 or Right, F2, F3, F4, F5, Del, Ins), Backspace and Left, Esc,
// F6 for Ctrl-Z, and, as DOSKEY gives them, Up and Down for the lines typed before.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dos/api/platform.h"

namespace vm {

class DosIo;

class LineInput {
 public:
  static constexpr size_t history_capacity = 50;

  // A line of at most capacity bytes, read through io's standard input and echoed to its
  // standard output; the CR is echoed, not stored.
  std::string read(DosIo& io, dos::Regs& caller, uint8_t capacity);

  // The last line ended because no more keys will come (it then ends with Ctrl-Z), not with
  // Enter.
  bool ended_at_end_of_keys() const { return ended_at_end_of_keys_; }
  const std::string& template_line() const { return template_; }
  const std::vector<std::string>& history() const { return history_; }

 private:
  std::string template_;
  std::vector<std::string> history_;
  bool ended_at_end_of_keys_ = false;
};

}  // namespace vm
