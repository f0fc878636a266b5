// libFuzzer target over the command interpreter's parsing: any bytes as the lines of a batch
// file and as command lines, through %-expansion, redirection, pipes, the command word, IF,
// FOR, labels, SET and numbers. Every part a parser hands back must lie inside what it was
// given (the interpreter later hands those parts to DOS as names).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dos/shell/batch_text.h"

namespace {

using namespace shell;

void check(bool ok) {
  if (!ok) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void parse_command(std::string_view line, char switch_char) {
  Split stage = split_pipe(line);
  check(inside(stage.word, line) && inside(stage.rest, line));
  Line without;
  Redirection r;
  if (take_redirections(stage.word, without, r)) {
    check(inside(r.input, stage.word) && inside(r.output, stage.word));
  }
  const std::string_view command = without.view();
  Split word = split_command(command, switch_char);
  check(inside(word.word, command) && inside(word.rest, command));
  check(builtin_name_length(word.word) <= word.word.size());
  if (std::optional<IfTest> t = parse_if(word.rest)) {
    check(inside(t->left, word.rest) && inside(t->right, word.rest) &&
          inside(t->command, word.rest));
  }
  if (std::optional<ForLoop> f = parse_for(word.rest)) {
    check(inside(f->set, word.rest) && inside(f->command, word.rest));
    Line out;
    substitute_for_variable(f->command, f->variable, f->set, out);
  }
  TextBuffer<64> name;
  if (std::optional<std::string_view> value = parse_assignment(word.rest, name)) {
    check(inside(*value, word.rest));
  }
  std::string_view label = goto_label(word.rest);
  check(inside(label, word.rest));
  (void)labels_equal(label, word.word);
  (void)parse_number(word.rest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char switch_char = (data[0] & 1) ? '-' : '/';
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first line is the batch file's invocation, the others its lines.
  size_t end = text.find('\n');
  BatchArgs args;
  split_arguments(text.substr(0, end), args);
  check(args.count >= 0 && args.count <= BatchArgs::capacity);
  for (int i = 0; i < args.count; ++i) check(inside(args.words[i], text));
  while (end != std::string_view::npos) {
    text.remove_prefix(end + 1);
    end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (std::optional<std::string_view> l = line_label(line)) check(inside(*l, line));
    Line expanded;
    expand_batch_line(
        line, args,
        [](std::string_view variable, Line& out) {
          if (variable == "PATH") out.append("Z:\\");
          if (variable == "LONG")
            for (int i = 0; i < 200; ++i) out.append('x');
        },
        expanded);
    parse_command(line, switch_char);
    parse_command(expanded.view(), switch_char);
    args.shift = (args.shift + 1) % 4;
  }
  return 0;
}
