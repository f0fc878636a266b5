// The batch language as text: %-expansion, redirection, IF, FOR, labels and the command word.
// Nothing here calls DOS, so all of it runs the same on the host and in the machine.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/shell/text.h"

namespace shell {

// Arguments of a running batch file: %0 is the name as it was given, SHIFT moves the window.
struct BatchArgs {
  static constexpr int capacity = 64;
  std::string_view words[capacity];
  int count = 0;
  int shift = 0;

  std::string_view get(int n) const {
    int i = shift + n;
    return (i >= 0 && i < count) ? words[i] : std::string_view{};
  }
};
// Splits a batch invocation (name and tail) into words.
void split_arguments(std::string_view text, BatchArgs& args);

// Expands %0-%9, %NAME% and %% of a batch line into out. lookup(name, out) appends the value of
// the upper-case name, if any. A lone % is dropped. Returns false when out overflowed (the
// line is then cut at the buffer's end, as DOS cuts it).
template <class Lookup>
bool expand_batch_line(std::string_view in, const BatchArgs& args, Lookup&& lookup, Line& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '%') {
      out.append(c);
      continue;
    }
    if (i + 1 >= in.size()) break;
    char n = in[i + 1];
    if (n == '%') {
      out.append('%');
      ++i;
    } else if (is_digit(n)) {
      out.append(args.get(n - '0'));
      ++i;
    } else {
      size_t close = in.find('%', i + 1);
      if (close == std::string_view::npos) continue;
      TextBuffer<64> name;
      append_upper(name, in.substr(i + 1, close - i - 1));
      if (!name.overflow) lookup(name.view(), out);
      i = close;
    }
  }
  return !out.overflow;
}

// Redirections removed from a command: "<name", ">name", ">>name".
struct Redirection {
  std::string_view input;
  std::string_view output;
  bool append = false;
};
// Copies command without its redirections into out and reports them (names point into
// command). False on a redirection without a name (a syntax error).
bool take_redirections(std::string_view command, Line& out, Redirection& redirection);

// The first pipe stage and the rest after "|" (empty when there is no pipe).
Split split_pipe(std::string_view line);

// The command word: up to a blank, a switch character or a redirection sign.
Split split_command(std::string_view line, char switch_char);
// A built-in name may be followed directly by ".", "\" or "[" ("ECHO.", "CD\"): the length of
// the part of word that can name a built-in.
size_t builtin_name_length(std::string_view word);

struct IfTest {
  enum class Kind : uint8_t { errorlevel, compare, exist };
  Kind kind = Kind::compare;
  bool negate = false;
  uint16_t level = 0;
  std::string_view left, right;  // compare: both strings; exist: left is the name
  std::string_view command;
};
// Parses what follows IF; nullopt is a syntax error.
std::optional<IfTest> parse_if(std::string_view rest);

struct ForLoop {
  char variable;
  std::string_view set;
  std::string_view command;
};
// Parses what follows FOR (the variable written %v); nullopt is a syntax error.
std::optional<ForLoop> parse_for(std::string_view rest);
// command with every %v replaced by item.
void substitute_for_variable(std::string_view command, char variable, std::string_view item,
                             Line& out);

// The label a line defines (":NAME" after blanks), or nullopt.
std::optional<std::string_view> line_label(std::string_view line);
// The label GOTO names: its first word, a leading ":" removed.
std::string_view goto_label(std::string_view rest);
// Labels are equal in their first eight characters, without regard to case.
bool labels_equal(std::string_view a, std::string_view b);

// SET name=value: the upper-cased name is copied into name. nullopt without "=".
std::optional<std::string_view> parse_assignment(std::string_view rest, TextBuffer<64>& name);

// A decimal number of at most 65535; nullopt otherwise.
std::optional<uint16_t> parse_number(std::string_view text);

}  // namespace shell
