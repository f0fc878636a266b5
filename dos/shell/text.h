// Small text helpers of the interpreter: DOS delimiters, ASCII case, fixed line buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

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
