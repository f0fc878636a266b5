#include "kez/frontend/text.h"

namespace kez {

size_t find_byte(std::string_view s, char c) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == c) return i;
    if (is_sjis_lead(static_cast<uint8_t>(s[i]))) ++i;
  }
  return std::string_view::npos;
}

bool ends_with_separator(std::string_view s) {
  bool last_was_separator = false;
  for (size_t i = 0; i < s.size(); ++i) {
    last_was_separator = is_path_separator(s[i]);
    if (is_sjis_lead(static_cast<uint8_t>(s[i]))) ++i;
  }
  return last_was_separator;
}

size_t directory_part_length(std::string_view path) {
  size_t length = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (is_path_separator(path[i]) || path[i] == ':') length = i + 1;
    if (is_sjis_lead(static_cast<uint8_t>(path[i]))) ++i;
  }
  return length;
}

size_t lower_display(std::string_view s, std::span<char> out) {
  size_t n = 0;
  for (size_t i = 0; i < s.size() && n < out.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c == ' ') continue;
    out[n++] = static_cast<char>(ascii_lower(c));
    if (is_sjis_lead(c) && i + 1 < s.size() && n < out.size()) out[n++] = s[++i];
  }
  return n;
}

size_t replace_switch_marks(std::string_view s, char switch_char, char* out) {
  constexpr std::string_view before_mark = " '[{|\r\n";
  for (size_t i = 0; i < s.size(); ++i) {
    bool mark = s[i] == '/' && (i == 0 || before_mark.find(s[i - 1]) != std::string_view::npos) &&
                i + 1 < s.size() && s[i + 1] != ' ';
    out[i] = mark ? switch_char : s[i];
  }
  return s.size();
}

size_t visible_lower_display(std::string_view s, std::span<char> out) {
  size_t n = 0;
  for (size_t i = 0; i < s.size() && n < out.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c == ' ') continue;
    const bool pair = i + 1 < s.size() && dos::is_sjis_pair(c, static_cast<uint8_t>(s[i + 1]));
    if (pair && n + 1 < out.size()) {
      out[n++] = static_cast<char>(c);
      out[n++] = s[++i];
    } else {
      out[n++] = is_sjis_lead(c) ? '_' : visible(static_cast<uint8_t>(ascii_lower(c)));
    }
  }
  return n;
}

}  // namespace kez
