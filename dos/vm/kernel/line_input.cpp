#include "dos/vm/kernel/line_input.h"

#include <algorithm>

#include "dos/api/shift_jis.h"
#include "dos/vm/kernel/io.h"

namespace vm {

namespace {

// Scan codes of the editing keys, as the keyboard gives them after a 00h byte.
namespace scan {
inline constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40;
inline constexpr uint8_t up = 0x48, left = 0x4B, right = 0x4D, down = 0x50;
inline constexpr uint8_t insert = 0x52, del = 0x53;
}  // namespace scan

// Bytes of the character that starts at i: two for a Shift-JIS pair.
size_t width_at(const std::string& s, size_t i) {
  return dos::is_sjis_lead(uint8_t(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// A control character is shown as "^" and its letter ("^Z"), as DOS echoes it.
bool shown_as_caret(char c) {
  return uint8_t(c) < 0x20 && c != '\t';
}
std::string shown(char c) {
  return shown_as_caret(c) ? std::string{'^', char(c + 0x40)} : std::string(1, c);
}

// The line being typed, what the screen shows of it, and where it stands in the template.
class Editor {
 public:
  Editor(DosIo& io, const std::string& from, uint8_t capacity)
      : io_(io), template_(from), capacity_(capacity) {}

  std::string line;
  size_t at = 0;  // the next template byte
  bool inserting = false;

  // Types c: shown and added, the template moves on unless in insert mode.
  bool type(char c) {
    if (line.size() >= capacity_) {
      io_.write_standard("\a");
      return false;
    }
    line += c;
    io_.write_standard(shown(c));
    if (!inserting) ++at;
    return true;
  }
  void type_from_template(size_t count) {
    for (size_t n = 0; n < count && at < template_.size();) {
      size_t w = width_at(template_, at);
      if (line.size() + w > capacity_) break;
      for (size_t k = 0; k < w; ++k) {
        line += template_[at + k];
        io_.write_standard(shown(template_[at + k]));
      }
      at += w;
      n += w;
    }
  }
  // F2 and F4: the template up to the next c from the one after the current byte.
  size_t distance_to(char c) const {
    if (at >= template_.size()) return 0;
    size_t found = template_.find(c, at + 1);
    return found == std::string::npos ? 0 : found - at;
  }
  void skip_template(size_t count) { at = std::min(template_.size(), at + count); }
  void rub_out() {
    if (line.empty()) return;
    size_t i = 0, last = 0;
    while (i < line.size()) {
      last = i;
      i += width_at(line, i);
    }
    size_t w = line.size() - last;
    size_t columns = w == 1 && shown_as_caret(line[last]) ? 2 : w;
    line.resize(last);
    for (size_t k = 0; k < columns; ++k) io_.write_standard("\b \b");
    at = at >= w ? at - w : 0;
  }
  // Replaces what is shown with text (a line of the history).
  void show_instead(const std::string& text) {
    while (!line.empty()) rub_out();
    for (char c : text.substr(0, capacity_)) type(c);
    at = line.size();
  }
  void restart(const std::string& new_template) {
    template_ = new_template;
    line.clear();
    at = 0;
  }

 private:
  DosIo& io_;
  std::string template_;
  uint8_t capacity_;
};

}  // namespace

std::string LineInput::read(DosIo& io, dos::Regs& caller, uint8_t capacity) {
  Editor e(io, template_, capacity);
  ended_at_end_of_keys_ = false;
  size_t recalled = history_.size();  // Up and Down walk from the end
  for (;;) {
    uint8_t c = io.read_standard();
    switch (c) {
      case 0x00: {
        uint8_t key = io.read_standard();
        switch (key) {
          case scan::f1:
          case scan::right:
            e.type_from_template(1);
            break;
          case scan::f2:
            e.type_from_template(e.distance_to(char(io.read_standard())));
            break;
          case scan::f3:
            e.type_from_template(std::string::npos);
            break;
          case scan::f4:
            e.skip_template(e.distance_to(char(io.read_standard())));
            break;
          case scan::f5:
            io.write_standard("@\r\n");
            e.restart(e.line);
            break;
          case scan::f6:
            e.type(0x1A);
            break;
          case scan::del:
            e.skip_template(1);
            break;
          case scan::insert:
            e.inserting = !e.inserting;
            break;
          case scan::left:
            e.rub_out();
            break;
          case scan::up:
            if (recalled > 0) e.show_instead(history_[--recalled]);
            break;
          case scan::down:
            if (recalled + 1 < history_.size()) {
              e.show_instead(history_[++recalled]);
            } else {
              recalled = history_.size();
              e.show_instead({});
            }
            break;
          default:
            break;  // other extended keys do nothing here
        }
        continue;
      }
      case 0x03:
        io.write_standard("^C\r\n");
        io.take_break(caller);
        e.restart(template_);
        continue;
      case 0x0D:
        io.write_standard("\r");
        template_ = e.line;
        if (!e.line.empty() && (history_.empty() || history_.back() != e.line)) {
          if (history_.size() == history_capacity) history_.erase(history_.begin());
          history_.push_back(e.line);
        }
        return e.line;
      case 0x1A:
        // The end of redirected keys: the line ends with it, and nothing more will come.
        if (io.keys().exhausted()) {
          ended_at_end_of_keys_ = true;
          return e.line + char(c);
        }
        break;
      case 0x08:
        e.rub_out();
        continue;
      case 0x1B:
        io.write_standard("\\\r\n");
        e.restart(template_);
        continue;
      default:
        break;
    }
    e.type(char(c));
  }
}

}  // namespace vm
