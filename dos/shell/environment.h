// Editing an environment block in place: name=value strings ended by NUL, an empty string
// after the last, and possibly the program-name trailer (a word 1 and a path) behind that.
// Bytes is any accessor with get(i), set(i, v) and size(), so the same code edits far memory
// and a test's buffer.
#pragma once
#include <cstdint>
#include <string_view>

#include "dos/shell/text.h"

namespace shell {

template <class Bytes>
class EnvironmentEditor {
 public:
  explicit EnvironmentEditor(Bytes bytes) : bytes_(bytes) {}

  // Offset of the value of name (upper case, without "="), or npos.
  static constexpr uint16_t npos = 0xFFFF;
  uint16_t find(std::string_view name) const {
    uint16_t at = 0;
    while (at < bytes_.size() && bytes_.get(at) != 0) {
      uint16_t i = 0;
      while (i < name.size() && at + i < bytes_.size() &&
             bytes_.get(uint16_t(at + i)) == uint8_t(name[i]))
        ++i;
      if (i == name.size() && at + i < bytes_.size() && bytes_.get(uint16_t(at + i)) == '=')
        return uint16_t(at + i + 1);
      at = next_string(at);
    }
    return npos;
  }

  // Offset of the NUL that follows the string starting at at, plus one.
  uint16_t next_string(uint16_t at) const {
    while (at < bytes_.size() && bytes_.get(at) != 0) ++at;
    return uint16_t(at + 1);
  }

  // The offset of the empty string that ends the variables (where a new one goes).
  uint16_t end_of_variables() const {
    uint16_t at = 0;
    while (at < bytes_.size() && bytes_.get(at) != 0) at = next_string(at);
    return at;
  }

  // Bytes in use from the end of the variables: the terminating NUL and, when present, the
  // trailer (count word 1 and the NUL-ended path).
  uint16_t tail_length(uint16_t end) const {
    uint16_t n = 1;
    if (end + 3u <= bytes_.size() && bytes_.get(uint16_t(end + 1)) == 1 &&
        bytes_.get(uint16_t(end + 2)) == 0) {
      uint16_t at = uint16_t(end + 3);
      while (at < bytes_.size() && bytes_.get(at) != 0) ++at;
      n = uint16_t(at + 1 - end);
    }
    return n;
  }

  void remove(std::string_view name) {
    uint16_t value = find(name);
    if (value == npos) return;
    uint16_t start = uint16_t(value - name.size() - 1);
    uint16_t next = next_string(start);
    uint16_t end = end_of_variables();
    uint16_t used = uint16_t(end + tail_length(end));
    move(start, next, uint16_t(used - next));
  }

  // Replaces or adds name=value at the end of the variables. False when it does not fit (the
  // old definition is then gone, as DOS leaves it).
  bool set(std::string_view name, std::string_view value) {
    remove(name);
    if (value.empty()) return true;
    uint16_t end = end_of_variables();
    uint16_t tail = tail_length(end);
    uint16_t length = uint16_t(name.size() + 1 + value.size() + 1);
    if (uint32_t(end) + tail + length > bytes_.size()) return false;
    move(uint16_t(end + length), end, tail);
    uint16_t at = end;
    for (char c : name) bytes_.set(at++, uint8_t(c));
    bytes_.set(at++, '=');
    for (char c : value) bytes_.set(at++, uint8_t(c));
    bytes_.set(at, 0);
    return true;
  }

  Bytes& bytes() { return bytes_; }

 private:
  void move(uint16_t to, uint16_t from, uint16_t n) {
    if constexpr (requires { bytes_.move(to, from, n); }) {
      bytes_.move(to, from, n);  // the accessor moves a run at once
      return;
    }
    if (to < from) {
      for (uint16_t i = 0; i < n; ++i) bytes_.set(uint16_t(to + i), bytes_.get(uint16_t(from + i)));
    } else {
      for (uint16_t i = n; i > 0; --i)
        bytes_.set(uint16_t(to + i - 1), bytes_.get(uint16_t(from + i - 1)));
    }
  }

  Bytes bytes_;
};

}  // namespace shell
