#include "kez/frontend/switches.h"

#include "kez/frontend/text.h"

namespace kez {
namespace {

constexpr std::array<SlotInfo, slot_count> slot_table{{
    {"m", "MS-DOS"},
    {"c", "CP/M and/or MSX-DOS"},
    {"9", "OS-9"},
    {"u", "UNIX"},
    {"ma", "Mac"},
    {"?", "other OSs"},
    {"*", "all OSs"},
}};

bool is_blank(int c) {
  return c == ' ' || c == '\t';
}

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One pass over the switch text. Every routine returns false on an illegal switch.
class Parser {
 public:
  Parser(std::string_view text, const ParseContext& context, SwitchSettings& settings,
         PathProbe& probe)
      : text_(text), context_(context), s_(settings), probe_(probe) {}

  ParseResult run() {
    skip_blanks();
    while (!at_end()) {
      if (peek() != context_.switch_char) return illegal();
      ++pos_;
      skip_blanks();
      if (at_end()) return illegal();
      int letter = ascii_lower(take());
      if (letter == 'h') return {ParseStatus::usage, {}};
      if (!one_switch(letter)) return status_ == ParseStatus::ok ? illegal() : result();
      if (!at_end() && !is_blank(peek()) && peek() != context_.switch_char) return illegal();
      skip_blanks();
    }
    return {ParseStatus::ok, {}};
  }

 private:
  ParseResult illegal() { return {ParseStatus::illegal, {}}; }
  ParseResult result() { return {status_, bad_path_}; }

  // The option text ends with a CR, the DOS command tail too.
  bool at_end() const { return pos_ >= text_.size() || text_[pos_] == '\r'; }
  int peek() const { return at_end() ? -1 : static_cast<uint8_t>(text_[pos_]); }
  int take() { return static_cast<uint8_t>(text_[pos_++]); }
  void skip_blanks() {
    while (is_blank(peek())) ++pos_;
  }
  bool ends_token(int c) const { return c < 0 || is_blank(c) || c == context_.switch_char; }
  bool next_is(char lower_letter) {
    if (ascii_lower(peek()) != lower_letter) return false;
    ++pos_;
    return true;
  }
  // A variant letter directly after the switch or after blanks (/s 8 equals /s8).
  int variant(std::string_view letters) {
    size_t at = pos_;
    while (at < text_.size() && is_blank(static_cast<uint8_t>(text_[at]))) ++at;
    if (at >= text_.size()) return -1;
    int c = ascii_lower(static_cast<uint8_t>(text_[at]));
    if (letters.find(static_cast<char>(c)) == std::string_view::npos) return -1;
    pos_ = at + 1;
    return c;
  }

  bool set_mode(RunMode m) {
    if (s_.mode != RunMode::none) return false;
    s_.mode = m;
    return true;
  }
  static bool set_flag(bool& flag) {
    if (flag) return false;
    flag = true;
    return true;
  }

  bool one_switch(int letter) {
    switch (letter) {
      case 'r':
      case 'a':
        return set_mode(RunMode::restore_new);
      case 'q':
        return next_is('u') ? set_flag(s_.quick) : set_mode(RunMode::restore_question);
      case 's':
        return store_switch();
      case 'o':
        return old_switch();
      case 'm':
        if (next_is('a')) return slot(Slot::mac);
        if (next_is('v')) return volume();
        return slot(Slot::ms_dos);
      case 'c':
        return slot(Slot::cpm);
      case '9':
        return slot(Slot::os9);
      case 'u':
        return slot(Slot::unix_os);
      case '?':
        return slot(Slot::other);
      case '*':
        return slot(Slot::all);
      case 'n':
        return next_is('v') ? set_flag(s_.generic_bit_fields) : escapes(Escapes::off);
      case 'e':
        return escapes(Escapes::on);
      case 'k':
        return next_is('p') && set_flag(s_.keep_on_error);
      case 'i':
        return next_is('t') && set_flag(s_.ignore_time_stamp);
      case 'l':
        return next_is('f') ? set_flag(s_.ignore_line_breaks) : true;  // /l alone: no effect
      case 't':
        return title();
      case 'p':
        return prefix();
      case '@':
        return !context_.option_text && tag();
      default:
        return false;
    }
  }

  bool store_switch() {
    if (next_is('o')) {
      s_.to_stdout = true;
      return set_flag(s_.stdout_given);
    }
    switch (variant("78sn")) {
      case '8':
        return set_mode(RunMode::store_8bit);
      case 's':
        return set_mode(RunMode::store_sjis);
      case 'n':
        return set_mode(RunMode::store_nonkana);
      default:
        return set_mode(RunMode::store_7bit);
    }
  }

  bool old_switch() {
    switch (variant("8s")) {
      case '8':
        return set_mode(RunMode::store_8bit_old_header);
      case 's':
        return set_mode(RunMode::store_sjis_old_header);
      default:
        return set_mode(RunMode::store_old);
    }
  }

  bool escapes(Escapes e) {
    if (s_.escapes != Escapes::none) return false;
    s_.escapes = e;
    return true;
  }

  // Decimal digits modulo 65536; a missing number reads as 0.
  bool number(uint16_t& value) {
    skip_blanks();
    uint16_t v = 0;
    while (!ends_token(peek())) {
      int c = take();
      if (c < '0' || c > '9') return false;
      v = static_cast<uint16_t>(v * 10 + (c - '0'));
    }
    value = v;
    return true;
  }

  bool title() {
    if (!set_flag(s_.title_given)) return false;
    return number(s_.title_interval);
  }

  bool volume() {
    if (!set_flag(s_.volume_given)) return false;
    if (!number(s_.volume_lines)) return false;
    if (s_.volume_lines == 0) status_ = ParseStatus::mv_too_short;
    return s_.volume_lines != 0;
  }

  bool prefix() {
    if (!set_flag(s_.prefix_given)) return false;
    bool any = false;
    for (;;) {
      skip_blanks();
      int c = peek();
      if (c < 0 || c == context_.switch_char) break;
      ++pos_;
      if (c == '\\') {
        if (at_end()) return false;
        int h = hex_value(peek());
        if (h < 0) {
          c = take();
        } else {
          ++pos_;
          c = h;
          if (int l = hex_value(peek()); l >= 0) {
            ++pos_;
            c = c * 16 + l;
          }
        }
      }
      if (c == 0 || s_.prefix.contains(static_cast<uint8_t>(c))) return false;
      s_.prefix.add(static_cast<uint8_t>(c));
      any = true;
    }
    return any;
  }

  bool tag() {
    if (!set_flag(s_.tag_given)) return false;
    skip_blanks();
    uint8_t n = 0;
    while (!at_end()) {
      int c = peek();
      if (c < '!' || c == context_.switch_char) break;
      ++pos_;
      if (c == ':') break;
      if (n == max_tag_length) return false;
      s_.tag[n++] = static_cast<char>(c);
    }
    s_.tag[n++] = ':';
    s_.tag_length = n;
    return true;
  }

  // A slot path ends at a blank, a tab, the switch character or the end. With "-" as the switch
  // character (host rules) a "-" belongs to the path, since host directory names often hold one.
  bool ends_path(int c) const {
    return c < 0 || is_blank(c) || (c == context_.switch_char && c != '-');
  }

  bool slot(Slot which) {
    TargetSlot& t = s_.slots[static_cast<uint8_t>(which)];
    if (!set_flag(t.selected)) return false;
    skip_blanks();
    uint8_t n = 0;
    if (peek() == context_.switch_char) return normalise(t);  // the next switch, no path
    while (!ends_path(peek())) {
      int c = take();
      if (n == max_path_length) return false;
      t.path[n++] = static_cast<char>(c);
      if (is_sjis_lead(static_cast<uint8_t>(c))) {
        int second = peek();
        if (second < 0x40) return false;
        if (n == max_path_length) return false;
        t.path[n++] = static_cast<char>(take());
      }
    }
    t.path_length = n;
    t.path[n] = 0;
    return normalise(t);
  }

  bool path_not_found(const TargetSlot& t) {
    status_ = ParseStatus::path_not_found;
    bad_path_ = t.path_text();
    return false;
  }

  bool normalise(TargetSlot& t) {
    std::string_view p = t.path_text();
    if (p.empty()) return true;
    if (p == "\\" || p == "/") return true;
    // A drive letter and colon may lead the path; a colon anywhere else is no path at all.
    bool has_drive = p.size() >= 2 && p[1] == ':' && is_ascii_letter(static_cast<uint8_t>(p[0]));
    if (find_byte(p.substr(has_drive ? 2 : 0), ':') != std::string_view::npos)
      return path_not_found(t);
    if (has_drive && (p.size() == 2 || (p.size() == 3 && is_path_separator(p[2])))) {
      if (!probe_.drive_exists(p[0])) return path_not_found(t);
      return true;
    }
    if (ends_with_separator(p)) t.path[--t.path_length] = 0;
    if (!probe_.is_directory(t.path)) return path_not_found(t);
    t.path[t.path_length++] = context_.switch_char == '/' ? '\\' : '/';
    t.path[t.path_length] = 0;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  const ParseContext& context_;
  SwitchSettings& s_;
  PathProbe& probe_;
  ParseStatus status_ = ParseStatus::ok;
  std::string_view bad_path_;
};

}  // namespace

const SlotInfo& slot_info(uint8_t slot) {
  return slot_table[slot < slot_count ? slot : 0];
}

uint8_t SwitchSettings::selected_slot_count() const {
  uint8_t n = 0;
  for (const TargetSlot& t : slots) n += t.selected ? 1 : 0;
  return n;
}

ParseResult parse_switches(std::string_view text, const ParseContext& context,
                           SwitchSettings& settings, PathProbe& probe) {
  return Parser(text, context, settings, probe).run();
}

size_t switch_part_start(std::string_view line, char switch_char) {
  for (size_t i = 0; i < line.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(line[i]);
    if (c == '\r') return i;
    if (c == static_cast<uint8_t>(switch_char) &&
        (switch_char != '-' || i == 0 || is_blank(static_cast<uint8_t>(line[i - 1]))))
      return i;
    if (is_sjis_lead(c) && i + 1 < line.size()) ++i;
  }
  return line.size();
}

CheckStatus check_settings(SwitchSettings& s, bool input_from_stdin) {
  if (s.mode == RunMode::none) s.mode = RunMode::restore_new;
  if (is_store(s.mode)) {
    if (s.ignore_line_breaks || s.quick || s.ignore_time_stamp) return CheckStatus::illegal;
    if (input_from_stdin) return CheckStatus::no_stdin_store;
    if (!s.title_given) s.title_interval = 50;
    uint8_t selected = s.selected_slot_count();
    if (selected >= 2) return CheckStatus::illegal;
    if (selected == 0) s.slots[static_cast<uint8_t>(Slot::ms_dos)].selected = true;
    return CheckStatus::ok;
  }
  if (s.title_given || s.escapes != Escapes::none || s.prefix_given || s.volume_given)
    return CheckStatus::illegal;
  if (s.selected_slot_count() == 0) {
    if (s.mode == RunMode::restore_question) {
      for (TargetSlot& t : s.slots) t.selected = true;
    } else {
      s.slots[static_cast<uint8_t>(Slot::ms_dos)].selected = true;
      s.slots[static_cast<uint8_t>(Slot::all)].selected = true;
    }
  }
  return CheckStatus::ok;
}

}  // namespace kez
