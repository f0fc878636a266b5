#include "kez/frontend/option_file.h"

#include "kez/frontend/text.h"

namespace kez {
namespace {

constexpr std::string_view default_pattern = "default:";

bool is_line_end(int c) {
  return c == '\r' || c == '\n';
}

// Reads up to the end of the current line; answers the byte that ended it (a line end, the end
// of the file or a failure).
int skip_line(TextReader& reader) {
  for (;;) {
    int c = reader.next();
    if (c < 0 || is_line_end(c)) return c;
  }
}

}  // namespace

TagPattern option_pattern(const SwitchSettings& s) {
  TagPattern p;
  std::string_view source = s.tag_given ? s.tag_text() : default_pattern;
  for (char c : source) p.bytes[p.length++] = c;
  if (!s.tag_given && s.mode != RunMode::none) {
    p.bytes[p.length - 1] = is_restore(s.mode) ? 'r' : 's';
    p.bytes[p.length++] = ':';
  }
  return p;
}

OptionStatus collect_option_entry(TextReader& reader, std::string_view pattern, OptionText& out) {
  out.length = 0;
  // Find the entry's first line.
  for (;;) {
    int c = reader.next();
    if (c == TextReader::read_failed) return OptionStatus::read_failed;
    if (c == TextReader::end_of_file) return OptionStatus::not_found;
    if (is_line_end(c)) continue;
    size_t matched = 0;
    if (c >= '!' && c != '#') {  // blank-led, control and comment lines never begin an entry
      while (matched < pattern.size() && static_cast<uint8_t>(pattern[matched]) == c) {
        ++matched;
        if (matched < pattern.size()) c = reader.next();
      }
      if (matched == pattern.size()) break;
    }
    if (c == TextReader::read_failed) return OptionStatus::read_failed;
    if (c == TextReader::end_of_file) return OptionStatus::not_found;
    if (!is_line_end(c) && skip_line(reader) == TextReader::read_failed)
      return OptionStatus::read_failed;
  }
  // Collect the rest of that line and its continuation lines.
  bool at_line_start = false;
  bool skipping = false;
  for (;;) {
    int c = reader.next();
    if (c == TextReader::read_failed) return OptionStatus::read_failed;
    if (c == TextReader::end_of_file) break;
    if (is_line_end(c)) {
      at_line_start = true;
      skipping = false;
      continue;
    }
    if (at_line_start) {
      at_line_start = false;
      if (c == '#') {
        skipping = true;
        continue;
      }
      if (c >= '!') break;  // the next tag
      continue;             // a continuation: its first byte is dropped
    }
    if (skipping) continue;
    if (out.length + 1 >= max_option_text) return OptionStatus::too_long;
    out.bytes[out.length++] = static_cast<char>(c);
  }
  out.bytes[out.length++] = '\r';
  return OptionStatus::found;
}

uint8_t option_path_beside(std::string_view program, char (&out)[max_path_length + 1]) {
  if (program.size() > max_path_length) return 0;
  size_t name_start = directory_part_length(program);
  bool has_extension = find_byte(program.substr(name_start), '.') != std::string_view::npos;
  size_t keep = has_extension ? (program.size() >= 3 ? program.size() - 3 : 0) : program.size();
  std::string_view tail = has_extension ? "opt" : ".opt";
  if (keep + tail.size() > max_path_length) return 0;
  size_t n = 0;
  for (size_t i = 0; i < keep; ++i) out[n++] = program[i];
  for (char c : tail) out[n++] = c;
  out[n] = 0;
  return static_cast<uint8_t>(n);
}

}  // namespace kez
