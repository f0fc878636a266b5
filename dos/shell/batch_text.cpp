#include "dos/shell/batch_text.h"

namespace shell {

namespace {

constexpr bool ends_name(char c) {
  return is_delimiter(c) || c == '<' || c == '>' || c == '|';
}

// A word of IF or FOR and what follows, keywords compared without case.
bool take_keyword(std::string_view& s, std::string_view keyword) {
  Split w = split_word(s);
  if (!iequal(w.word, keyword)) return false;
  s = w.rest;
  return true;
}

}  // namespace

void split_arguments(std::string_view text, BatchArgs& args) {
  args.count = 0;
  args.shift = 0;
  for (;;) {
    Split w = split_word(text);
    if (w.word.empty() || args.count == BatchArgs::capacity) return;
    args.words[args.count++] = w.word;
    text = w.rest;
  }
}

bool take_redirections(std::string_view command, Line& out, Redirection& r) {
  out.clear();
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (char_width(command, i) == 2) {
      out.append(c);
      out.append(command[++i]);
      continue;
    }
    if (c != '<' && c != '>') {
      out.append(c);
      continue;
    }
    bool append = false;
    if (c == '>' && i + 1 < command.size() && command[i + 1] == '>') {
      append = true;
      ++i;
    }
    size_t start = i + 1;
    while (start < command.size() && is_space(command[start])) ++start;
    size_t end = start;
    while (end < command.size() && !ends_name(command[end])) end += char_width(command, end);
    if (end == start) return false;
    std::string_view name = command.substr(start, end - start);
    if (c == '<') {
      r.input = name;
    } else {
      r.output = name;
      r.append = append;
    }
    i = end - 1;
  }
  return true;
}

Split split_pipe(std::string_view line) {
  size_t bar = find_char(line, '|');
  if (bar == std::string_view::npos) return Split{line, {}};
  return Split{line.substr(0, bar), line.substr(bar + 1)};
}

Split split_command(std::string_view line, char switch_char) {
  line = skip_delimiters(line);
  size_t i = 0;
  while (i < line.size() && !ends_name(line[i]) && line[i] != switch_char && line[i] != '+' &&
         line[i] != '"')
    i += char_width(line, i);
  return Split{line.substr(0, i), line.substr(i)};
}

size_t builtin_name_length(std::string_view word) {
  for (size_t i = 0; i < word.size(); i += char_width(word, i)) {
    char c = word[i];
    if (c == '.' || c == '\\' || c == '[' || c == ']' || c == ':') return i;
  }
  return word.size();
}

std::optional<IfTest> parse_if(std::string_view rest) {
  IfTest t{};
  t.kind = IfTest::Kind::compare;
  std::string_view s = rest;
  if (take_keyword(s, "NOT")) t.negate = true;
  std::string_view before_keyword = s;
  if (take_keyword(s, "ERRORLEVEL")) {
    Split n = split_word(s);
    std::optional<uint16_t> level = parse_number(n.word);
    if (!level) return std::nullopt;
    t.kind = IfTest::Kind::errorlevel;
    t.level = *level;
    s = n.rest;
  } else if (take_keyword(s, "EXIST")) {
    Split n = split_word(s);
    if (n.word.empty()) return std::nullopt;
    t.kind = IfTest::Kind::exist;
    t.left = n.word;
    s = n.rest;
  } else {
    // string1==string2: string1 ends at a blank or at "=".
    s = skip_spaces(before_keyword);
    size_t i = 0;
    while (i < s.size() && !is_space(s[i]) && s[i] != '=') ++i;
    t.left = s.substr(0, i);
    s = skip_spaces(s.substr(i));
    if (s.size() < 2 || s[0] != '=' || s[1] != '=') return std::nullopt;
    s = skip_spaces(s.substr(2));
    i = 0;
    while (i < s.size() && !is_delimiter(s[i])) ++i;
    t.right = s.substr(0, i);
    s = s.substr(i);
    if (t.left.empty() || t.right.empty()) return std::nullopt;
  }
  t.command = trim_trailing_spaces(skip_delimiters(s));
  if (t.command.empty()) return std::nullopt;
  return t;
}

std::optional<ForLoop> parse_for(std::string_view rest) {
  std::string_view s = skip_delimiters(rest);
  if (s.size() < 2 || s[0] != '%' || s[1] == '%' || is_delimiter(s[1])) return std::nullopt;
  ForLoop f{s[1], {}, {}};
  s = s.substr(2);
  if (!s.empty() && !is_delimiter(s[0])) return std::nullopt;
  if (!take_keyword(s, "IN")) return std::nullopt;
  s = skip_delimiters(s);
  if (s.empty() || s[0] != '(') return std::nullopt;
  size_t close = s.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  f.set = s.substr(1, close - 1);
  s = s.substr(close + 1);
  if (!take_keyword(s, "DO")) return std::nullopt;
  f.command = trim_trailing_spaces(skip_delimiters(s));
  if (f.command.empty()) return std::nullopt;
  return f;
}

void substitute_for_variable(std::string_view command, char variable, std::string_view item,
                             Line& out) {
  out.clear();
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == variable) {
      out.append(item);
      ++i;
    } else {
      out.append(command[i]);
    }
  }
}

std::optional<std::string_view> line_label(std::string_view line) {
  line = skip_delimiters(line);
  if (line.empty() || line[0] != ':') return std::nullopt;
  line = line.substr(1);
  size_t i = 0;
  while (i < line.size() && !is_delimiter(line[i])) ++i;
  return line.substr(0, i);
}

std::string_view goto_label(std::string_view rest) {
  rest = skip_delimiters(rest);
  if (!rest.empty() && rest[0] == ':') rest = rest.substr(1);
  return split_word(rest).word;
}

bool labels_equal(std::string_view a, std::string_view b) {
  if (a.size() > 8) a = a.substr(0, 8);
  if (b.size() > 8) b = b.substr(0, 8);
  return iequal(a, b);
}

std::optional<std::string_view> parse_assignment(std::string_view rest, TextBuffer<64>& name) {
  rest = skip_spaces(rest);
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  name.clear();
  append_upper(name, rest.substr(0, eq));
  return rest.substr(eq + 1);
}

std::optional<uint16_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + uint32_t(c - '0');
    if (v > 0xFFFF) return std::nullopt;
  }
  return uint16_t(v);
}

}  // namespace shell
