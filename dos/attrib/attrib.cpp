#include "dos/attrib/attrib.h"

#include <algorithm>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/shift_jis.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"

namespace dos_attrib {
namespace {

// The texts, in the order of Message; the name or parameter follows, then CR LF.
constexpr std::string_view messages[] = {
    "File not found - ", "Path not found - ", "Invalid parameter - ",
    "Invalid switch - ", "Access denied - ",
};

// The attributes ATTRIB changes; the letters in the order of the listing's columns.
constexpr uint8_t changeable =
    dos::attr::archive | dos::attr::system | dos::attr::hidden | dos::attr::read_only;
struct Letter {
  char letter;
  uint8_t bit;
};
constexpr Letter letters[] = {
    {'R', dos::attr::read_only},
    {'A', dos::attr::archive},
    {'S', dos::attr::system},
    {'H', dos::attr::hidden},
};

// Files, and with an exact name (no wildcards) a directory of that name too, as DOS's ATTRIB
// lets a directory be hidden by naming it.
constexpr uint8_t file_search = dos::attr::read_only | dos::attr::hidden | dos::attr::system;

constexpr bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}

constexpr char upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The position just past the last path separator of text, reading double-byte characters whole
// (a trail byte 5Ch is no separator); 0 when there is none.
size_t after_last_separator(std::string_view text) {
  size_t after = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = uint8_t(text[i]);
    if (i + 1 < text.size() && dos::is_sjis_pair(c, uint8_t(text[i + 1]))) {
      ++i;
    } else if (c == '\\' || c == '/' || c == ':') {
      after = i + 1;
    }
  }
  return after;
}

bool has_wildcards(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

}  // namespace

void Attrib::put(std::string_view text) {
  for (char c : text) {
    if (out_length_ == out_.size()) flush();
    out_[out_length_++] = c;
  }
}

void Attrib::flush() {
  if (out_length_ != 0) (void)dos::write_text(dos::stdout_handle, {out_.data(), out_length_});
  out_length_ = 0;
}

void Attrib::report(Message m, std::string_view what) {
  put(messages[size_t(m)]);
  put(what);
  put("\r\n");
  failed_ = true;
}

// "+R", "-H", also several in one token ("+R+H", "-SH").
bool Attrib::read_changes(std::string_view token) {
  bool setting = true;
  bool any = false;
  for (char c : token) {
    if (c == '+' || c == '-') {
      setting = c == '+';
      continue;
    }
    const Letter* l = std::find_if(std::begin(letters), std::end(letters),
                                   [c](const Letter& x) { return x.letter == upper(c); });
    if (l == std::end(letters)) return false;
    (setting ? set_ : clear_) |= l->bit;
    (setting ? clear_ : set_) &= uint8_t(~l->bit);
    any = true;
  }
  return any;
}

// The columns of DOS's listing: A, two blanks, S, H, R, five blanks, the full name.
void Attrib::list(uint8_t attributes) {
  char columns[11] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (attributes & dos::attr::archive) columns[0] = 'A';
  if (attributes & dos::attr::system) columns[3] = 'S';
  if (attributes & dos::attr::hidden) columns[4] = 'H';
  if (attributes & dos::attr::read_only) columns[5] = 'R';
  put({columns, sizeof columns});
  put(path_.data());
  put("\r\n");
}

void Attrib::attribute_found(uint16_t directory_length, uint8_t depth) {
  dos::FindRecord found(dos::far_of(find_record(depth)));
  uint16_t n = directory_length;
  for (uint8_t i = 0; i < dos::FindRecord::name_capacity - 1 && found.name_char(i); ++i) {
    path_[n++] = char(found.name_char(i));
  }
  path_[n] = 0;
  uint8_t had = found.attribute() & changeable;
  if (set_ == 0 && clear_ == 0) return list(found.attribute());
  uint8_t wanted = uint8_t((had | set_) & ~clear_);
  if (wanted == had) return;
  if (!dos::set_attributes(path_.data(), wanted)) report(Message::access_denied, path_.data());
}

uint16_t Attrib::attribute_directory(uint16_t directory_length, std::string_view pattern,
                                     bool exact, uint8_t depth) {
  uint16_t matched = 0;
  auto search = [&](std::string_view what, uint8_t attributes) {
    std::copy(what.begin(), what.end(), path_.begin() + directory_length);
    path_[directory_length + what.size()] = 0;
    dos::set_dta(dos::far_of(find_record(depth)));
    return dos::find_first(path_.data(), attributes).ok();
  };
  auto next = [&] {
    dos::set_dta(dos::far_of(find_record(depth)));
    return dos::find_next().ok();
  };
  auto is_dot_entry = [&] {
    dos::FindRecord found(dos::far_of(find_record(depth)));
    return found.name_char(0) == '.';
  };
  uint8_t attributes = exact ? uint8_t(file_search | dos::attr::directory) : file_search;
  bool found_any = search(pattern, attributes);
  if (depth == 0 && !found_any) directory_missing_ = dos::extended_error().code == 3;
  for (bool more = found_any; more; more = next()) {
    dos::FindRecord found(dos::far_of(find_record(depth)));
    if (is_dot_entry() || (!exact && (found.attribute() & dos::attr::directory))) continue;
    attribute_found(directory_length, depth);
    ++matched;
  }
  if (!subdirectories_ || depth + 1 == max_depth) return matched;
  constexpr uint16_t longest_name = 12;
  for (bool more = search("*.*", file_search | dos::attr::directory); more; more = next()) {
    dos::FindRecord found(dos::far_of(find_record(depth)));
    if (!(found.attribute() & dos::attr::directory) || is_dot_entry()) continue;
    uint16_t n = directory_length;
    for (uint8_t i = 0; i < dos::FindRecord::name_capacity - 1 && found.name_char(i); ++i) {
      path_[n++] = char(found.name_char(i));
    }
    path_[n++] = '\\';
    // A directory too deep for a DOS path is left out, as DOS could not name it either.
    if (n + longest_name + 1 > path_capacity) continue;
    matched += attribute_directory(n, pattern, exact, uint8_t(depth + 1));
  }
  return matched;
}

// One file name argument: the files it matches (a drive or a directory ending in a separator
// stands for all its files).
bool Attrib::attribute_name(std::string_view name) {
  if (name.size() + 4 > name_.size()) {
    report(Message::invalid_parameter, name);
    return false;
  }
  std::copy(name.begin(), name.end(), name_.begin());
  size_t n = name.size();
  if (n == 0 || after_last_separator(name) == n) {
    for (char c : std::string_view("*.*")) name_[n++] = c;
  }
  name_[n] = 0;
  if (!dos::canonical_name(name_.data(), canonical_.data())) {
    report(Message::path_not_found, name.empty() ? std::string_view(name_.data()) : name);
    return false;
  }
  std::string_view full(canonical_.data());
  uint16_t directory_length = uint16_t(after_last_separator(full));
  std::string_view pattern = full.substr(directory_length);
  std::copy_n(full.begin(), directory_length, path_.begin());
  directory_missing_ = false;
  if (attribute_directory(directory_length, pattern, !has_wildcards(pattern), 0) == 0) {
    report(directory_missing_ ? Message::path_not_found : Message::file_not_found,
           name.empty() ? std::string_view(name_.data()) : name);
    return false;
  }
  return true;
}

uint8_t Attrib::main(const dos::Startup& start) {
  dos::Psp psp(start.psp);
  uint8_t length = std::min<uint8_t>(psp.tail_length(), dos::Psp::tail_capacity);
  for (uint8_t i = 0; i < length; ++i) tail_[i] = char(psp.tail_char(i));
  std::string_view tail(tail_.data(), length);
  const char switch_char = dos::switch_char();

  // Changes and switches first, wherever they stand; then each file name in turn.
  uint8_t names = 0;
  for (int pass = 0; pass < 2; ++pass) {
    size_t at = 0;
    while (at < tail.size()) {
      while (at < tail.size() && is_blank(tail[at])) ++at;
      size_t end = at;
      while (end < tail.size() && !is_blank(tail[end])) {
        end +=
            end + 1 < tail.size() && dos::is_sjis_pair(uint8_t(tail[end]), uint8_t(tail[end + 1]))
                ? 2
                : 1;
      }
      std::string_view token = tail.substr(at, end - at);
      at = end;
      if (token.empty()) break;
      bool is_switch = token[0] == '/' || (token[0] == switch_char && switch_char != '-');
      bool is_change = token[0] == '+' || token[0] == '-';
      if (pass == 0) {
        if (is_switch) {
          if (token.size() != 2 || upper(token[1]) != 'S') {
            report(Message::invalid_switch, token);
            flush();
            return 1;
          }
          subdirectories_ = true;
        } else if (is_change && !read_changes(token)) {
          report(Message::invalid_parameter, token);
          flush();
          return 1;
        }
      } else if (!is_switch && !is_change) {
        attribute_name(token);
        ++names;
      }
    }
  }
  if (names == 0) attribute_name({});
  flush();
  return failed_ ? 1 : 0;
}

}  // namespace dos_attrib

DOS_PROGRAM(dos_attrib::Attrib, attrib_program)
