// Small text helpers of the interpreter: DOS delimiters, ASCII case, fixed line buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/api/shift_jis.h"

namespace shell {

// The longest command line DOS keeps (the text before the CR).
inline constexpr uint16_t line_capacity = 127;

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t';
}
// What separates arguments on a DOS command line.
constexpr bool is_delimiter(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=';
}
constexpr char to_upper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  return true;
}

constexpr std::string_view skip_delimiters(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_delimiter(s[i])) ++i;
  return s.substr(i);
}
constexpr std::string_view skip_spaces(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}
constexpr std::string_view trim_trailing_spaces(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The first word (up to a delimiter) and what follows it.
struct Split {
  std::string_view word;
  std::string_view rest;
};
constexpr Split split_word(std::string_view s) {
  s = skip_delimiters(s);
  size_t i = 0;
  while (i < s.size() && !is_delimiter(s[i])) ++i;
  return Split{s.substr(0, i), s.substr(i)};
}

// Scans of command lines and names step over the second byte of each Shift-JIS pair: a
// trail 5Ch is no path separator, 7Ch no pipe, 3Ch and 3Eh no redirection.
constexpr size_t char_width(std::string_view s, size_t i) {
  return dos::is_sjis_lead(uint8_t(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// The first c in s that is a character of its own, or npos.
constexpr size_t find_char(std::string_view s, char c, size_t from = 0) {
  for (size_t i = from; i < s.size(); i += char_width(s, i))
    if (s[i] == c) return i;
  return std::string_view::npos;
}

// The last "\", "/" or ":" of a path, or npos.
constexpr size_t find_last_path_mark(std::string_view s) {
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < s.size(); i += char_width(s, i))
    if (s[i] == '\\' || s[i] == '/' || s[i] == ':') found = i;
  return found;
}

constexpr bool ends_with_separator(std::string_view s) {
  size_t last = find_last_path_mark(s);
  return last != std::string_view::npos && last + 1 == s.size() && s[last] != ':';
}

// A fixed buffer of text; what does not fit is dropped and remembered.
template <uint16_t N>
struct TextBuffer {
  char data[N + 1];
  uint16_t length = 0;
  bool overflow = false;

  void clear() {
    length = 0;
    overflow = false;
  }
  void append(char c) {
    if (length < N) {
      data[length++] = c;
    } else {
      overflow = true;
    }
  }
  void append(std::string_view s) {
    for (char c : s) append(c);
  }
  void assign(std::string_view s) {
    clear();
    append(s);
  }
  std::string_view view() const { return std::string_view(data, length); }
  // NUL-terminated, for names handed to DOS.
  const char* c_str() {
    data[length] = 0;
    return data;
  }
};

using Line = TextBuffer<line_capacity>;

// s in upper case, ASCII letters only: the second byte of a pair stays as it is.
template <uint16_t N>
void append_upper(TextBuffer<N>& out, std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (char_width(s, i) == 2) {
      out.append(s[i]);
      out.append(s[++i]);
    } else {
      out.append(to_upper(s[i]));
    }
  }
}

// Decimal text of v.
inline void append_decimal(Line& out, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out.append(digits[--n]);
}

}  // namespace shell
