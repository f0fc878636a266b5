// The built-in commands and their table.
#include <optional>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "dos/shell/command_support.h"
#include "dos/shell/interpreter.h"

namespace shell {

namespace {

using namespace commands;

struct Builtin {
  std::string_view name;
  void (Shell::*run)(std::string_view);
};

constexpr Builtin builtins[] = {
    {"ECHO", &Shell::cmd_echo},   {"REM", &Shell::cmd_rem},       {"SET", &Shell::cmd_set},
    {"PATH", &Shell::cmd_path},   {"PROMPT", &Shell::cmd_prompt}, {"IF", &Shell::cmd_if},
    {"GOTO", &Shell::cmd_goto},   {"CALL", &Shell::cmd_call},     {"FOR", &Shell::cmd_for},
    {"SHIFT", &Shell::cmd_shift}, {"PAUSE", &Shell::cmd_pause},   {"CD", &Shell::cmd_cd},
    {"CHDIR", &Shell::cmd_cd},    {"MD", &Shell::cmd_md},         {"MKDIR", &Shell::cmd_md},
    {"RD", &Shell::cmd_rd},       {"RMDIR", &Shell::cmd_rd},      {"DIR", &Shell::cmd_dir},
    {"COPY", &Shell::cmd_copy},   {"DEL", &Shell::cmd_del},       {"ERASE", &Shell::cmd_del},
    {"REN", &Shell::cmd_ren},     {"RENAME", &Shell::cmd_ren},    {"TYPE", &Shell::cmd_type},
    {"VER", &Shell::cmd_ver},     {"VOL", &Shell::cmd_vol},       {"CLS", &Shell::cmd_cls},
    {"DATE", &Shell::cmd_date},   {"TIME", &Shell::cmd_time},     {"EXIT", &Shell::cmd_exit},
};

// DATE and TIME offer to take a new value: the answer is read, of at most capacity characters.
void ask_new_value(Shell& shell, Msg question, uint8_t* input, uint8_t capacity) {
  shell.print(question);
  input[0] = capacity;
  input[1] = 0;
  dos::read_line(input);
  shell.print("\n");  // the line input has shown the CR
}

const char weekdays[] = "SunMonTueWedThuFriSat";

std::string_view weekday_name(uint8_t weekday) {
  return std::string_view(weekdays + 3 * (weekday % 7), 3);
}

// The prompt codes that stand for a fixed text.
struct PromptText {
  char code;
  std::string_view text;
};

constexpr PromptText prompt_texts[] = {
    {'G', ">"}, {'L', "<"},    {'B', "|"},    {'Q', "="},
    {'$', "$"}, {'_', "\r\n"}, {'E', "\x1B"}, {'H', "\b"},
};

// Empty when code is not one of them.
std::string_view prompt_text(char code) {
  for (const PromptText& p : prompt_texts)
    if (p.code == code) return p.text;
  return {};
}

// Minutes, seconds, days and months show at least two digits.
void append_two_digits(Line& out, uint32_t v) {
  if (v < 10) out.append('0');
  append_decimal(out, v);
}

}  // namespace

bool Shell::run_builtin(std::string_view word, std::string_view rest) {
  size_t n = builtin_name_length(word);
  std::string_view name = word.substr(0, n);
  for (const Builtin& b : builtins) {
    if (!iequal(name, b.name)) continue;
    const char* from = word.data() + n;
    const char* to = rest.data() + rest.size();
    (this->*b.run)(std::string_view(from, size_t(to - from)));
    return true;
  }
  return false;
}

bool Shell::run_builtin_or_external(std::string_view command, bool call) {
  Split c = split_command(command, switch_char_);
  if (c.word.empty()) return false;
  if (!run_builtin(c.word, c.rest)) run_external(c.word, c.rest, call);
  return true;
}

// ---------------------------------------------------------------- batch language

void Shell::cmd_echo(std::string_view args) {
  if (!args.empty() && !is_space(args[0]) && args[0] != ',' && args[0] != ';' && args[0] != '=') {
    // "ECHO." and its relatives: the text after the sign, even when empty.
    print(args.substr(1));
    newline();
    return;
  }
  // One delimiter separates the text; the rest is shown as it is.
  std::string_view text = args.empty() ? args : args.substr(1);
  std::string_view word = trim_trailing_spaces(skip_delimiters(text));
  if (word.empty()) {
    print(echo() ? Msg::echo_is_on : Msg::echo_is_off);
  } else if (iequal(word, "ON")) {
    set_echo(true);
  } else if (iequal(word, "OFF")) {
    set_echo(false);
  } else {
    print(text);
    newline();
  }
}

void Shell::cmd_rem(std::string_view) {}

void Shell::cmd_set(std::string_view args) {
  if (skip_delimiters(args).empty()) {
    env_list();
    return;
  }
  TextBuffer<64> name;
  auto value = parse_assignment(skip_delimiters(args), name);
  if (!value || name.length == 0) {
    print(Msg::syntax_error);
    return;
  }
  env_set(name.view(), *value);
}

void Shell::cmd_path(std::string_view args) {
  std::string_view p = single_argument(args);
  if (p.empty()) {
    Line path;
    if (env_lookup("PATH", path)) {
      print("PATH=");
      print(path.view());
      newline();
    } else {
      print(Msg::no_path);
    }
    return;
  }
  if (p == ";") {
    env_set("PATH", "");
    return;
  }
  Line upper;
  append_upper(upper, p);
  env_set("PATH", upper.view());
}

void Shell::cmd_prompt(std::string_view args) {
  env_set("PROMPT", skip_delimiters(args));
}

void Shell::cmd_if(std::string_view args) {
  auto t = parse_if(args);
  if (!t) {
    print(Msg::syntax_error);
    return;
  }
  bool truth = false;
  switch (t->kind) {
    case IfTest::Kind::errorlevel:
      truth = errorlevel() >= t->level;
      break;
    case IfTest::Kind::compare:
      truth = t->left == t->right;
      break;
    case IfTest::Kind::exist:
      truth = find_one(list_dta_, dta_, to_name(t->left), 0);
      break;
  }
  if (truth != t->negate) run_command(t->command);
}

void Shell::cmd_goto(std::string_view args) {
  if (!is_batch_running()) return;
  Line wanted;
  wanted.assign(goto_label(args));
  if (wanted.length == 0 || !find_label(wanted.view())) {
    print(Msg::label_not_found);
    end_batch();
  }
}

void Shell::cmd_call(std::string_view args) {
  Line command;
  command.assign(args);
  run_builtin_or_external(command.view(), true);
}

// One command of a FOR loop. A batch file it CALLs runs to its end before the loop goes on, as
// in DOS; what that batch file does (its own FOR, its searches) leaves the loop's state alone.
void Shell::run_for_command(std::string_view command) {
  uint16_t outer = batch_segment();
  run_command(command);
  uint16_t started = batch_segment();
  if (started == 0 || started == outer ||
      dos::peek16(dos::FarPtr{batch_block::previous, started}) != outer)
    return;
  uint8_t search[sizeof list_dta_];
  for (size_t i = 0; i < sizeof search; ++i) search[i] = list_dta_[i];
  in_for_ = false;
  run_batch_until(outer);
  in_for_ = true;
  for (size_t i = 0; i < sizeof search; ++i) list_dta_[i] = search[i];
}

void Shell::cmd_for(std::string_view given) {
  if (in_for_) {
    print(Msg::for_nested);
    return;
  }
  // The loop's text is its own: the lines a CALLed batch file runs reuse the line buffers.
  Line text;
  text.assign(given);
  std::string_view args = text.view();
  auto f = parse_for(args);
  if (!f) {
    print(Msg::syntax_error);
    return;
  }
  Split inner = split_command(f->command, switch_char_);
  if (iequal(inner.word, "FOR")) {
    print(Msg::for_nested);
    return;
  }
  in_for_ = true;
  std::string_view set = f->set;
  for (;;) {
    Split item = split_word(set);
    if (item.word.empty()) break;
    set = item.rest;
    if (exit_requested_ || command_aborted_) break;
    Line command;
    if (!has_wildcards(item.word)) {
      substitute_for_variable(f->command, f->variable, item.word, command);
      run_for_command(command.view());
      continue;
    }
    for_each_match(list_dta_, dta_, to_name(item.word), 0, directory_part(item.word),
                   [&](std::string_view, std::string_view name) {
                     if (exit_requested_ || command_aborted_) return false;
                     substitute_for_variable(f->command, f->variable, name, command);
                     run_for_command(command.view());
                     return true;
                   });
  }
  in_for_ = false;
}

void Shell::cmd_shift(std::string_view) {
  if (!is_batch_running()) return;
  dos::FarPtr at{batch_block::shift, batch_segment()};
  dos::poke16(at, uint16_t(dos::peek16(at) + 1));
}

// The key is read without DOS's Ctrl-C check, so that Ctrl-C ends the wait itself and the
// question to end the batch file follows at once, with no other key taken.
void Shell::cmd_pause(std::string_view) {
  print(Msg::press_any_key);
  uint8_t key = dos::read_key_raw();
  if (key == 0) {
    dos::read_key_raw();  // the second half of an extended key
  } else if (key == 0x03) {
    print("^C");
    break_seen_ = true;
  }
  newline();
}

// ---------------------------------------------------------------- directories

void Shell::print_current_dir(uint8_t drive) {
  Line dir;
  if (!append_current_dir(dir, drive, name2_)) {
    print(Msg::invalid_drive);
    return;
  }
  print(dir.view());
  newline();
}

void Shell::cmd_cd(std::string_view args) {
  std::string_view target = single_argument(args);
  if (target.empty()) {
    print_current_dir(dos::get_drive());
    return;
  }
  if (target.size() == 2 && starts_with_drive(target)) {
    print_current_dir(uint8_t(to_upper(target[0]) - 'A'));
    return;
  }
  if (!dos::change_directory(to_name(target))) print(Msg::invalid_directory);
}

void Shell::cmd_md(std::string_view args) {
  change_directory_tree(*this, args, dos::make_directory, Msg::cannot_make_directory);
}

void Shell::cmd_rd(std::string_view args) {
  change_directory_tree(*this, args, dos::remove_directory, Msg::cannot_remove_directory);
}

// ---------------------------------------------------------------- files

// Copies from into to (appending when append). An ASCII source ends at its first Ctrl-Z (a
// device such as CON always does); add_eof ends the target with one. A target that the disk
// cannot hold is cut back to what it held before: an appended file to its old length, one it
// created (or cut to nothing by creating it over an old file) is removed by the caller.
CopyOutcome Shell::copy_file(const char* from, const char* to, bool append, bool ascii_source,
                             bool add_eof, bool& target_made) {
  target_made = false;
  auto in = dos::open(from, dos::open_mode::read);
  if (!in) return CopyOutcome::no_source;
  auto info = dos::get_device_info(*in);
  if (info && (*info & dos::device_info::is_device)) ascii_source = true;
  dos::Result<uint16_t> out = dos::Error::file_not_found;
  uint32_t kept = 0;  // what the target held before this copy
  if (append) {
    out = dos::open(to, dos::open_mode::read_write);
    if (out) {
      // An ASCII destination ends at its first ^Z: write over it.
      auto size = dos::seek(*out, 0, dos::SeekOrigin::end);
      kept = size ? *size : 0;
      if (kept > 0) {
        dos::seek(*out, -1, dos::SeekOrigin::end);
        auto got = dos::read(*out, copy_buffer_, 1);
        if (got && *got == 1 && copy_buffer_[0] == 0x1A) {
          dos::seek(*out, -1, dos::SeekOrigin::end);
          --kept;
        }
      }
    }
  } else {
    // Creating the target cuts an old file to nothing, so after a failure nothing of it is
    // left to keep: a regular target is removed rather than left half written. A device never.
    out = dos::create(to);
    if (out) {
      auto target_info = dos::get_device_info(*out);
      target_made = target_info && !(*target_info & dos::device_info::is_device);
    }
  }
  if (!out) {
    dos::close(*in);
    return CopyOutcome::no_target;
  }
  CopyOutcome outcome = CopyOutcome::copied;
  auto put = [&](uint16_t n) {
    auto wrote = dos::write(*out, copy_buffer_, n);
    if (!wrote) {
      outcome = CopyOutcome::write_failed;
    } else if (*wrote < n) {
      outcome = CopyOutcome::disk_full;
    }
    return outcome == CopyOutcome::copied;
  };
  for (bool more = true; more;) {
    auto got = dos::read(*in, copy_buffer_, sizeof copy_buffer_);
    if (!got || *got == 0) break;
    uint16_t n = *got;
    if (ascii_source) {
      for (uint16_t i = 0; i < n; ++i) {
        if (copy_buffer_[i] == 0x1A) {
          n = i;
          more = false;
          break;
        }
      }
    }
    if (n > 0 && !put(n)) break;
  }
  if (outcome == CopyOutcome::copied && add_eof) {
    copy_buffer_[0] = 0x1A;
    put(1);
  }
  dos::close(*in);
  if (outcome != CopyOutcome::copied && append) {
    dos::seek(*out, int32_t(kept), dos::SeekOrigin::start);
    dos::write(*out, copy_buffer_, 0);  // a write of nothing ends the file there
  }
  // Held-back writes reach the disk at the close, so a full disk may show only there.
  if (!dos::close(*out) && outcome == CopyOutcome::copied) outcome = CopyOutcome::disk_full;
  return outcome;
}

void Shell::cmd_copy(std::string_view args) {
  // Sources joined by "+", then the destination; /A and /B switch the mode.
  Line sources[8];
  int count = 0;
  Line destination;
  bool ascii_given = false, ascii = false, joining = false;
  char sw = dos::switch_char();
  for (std::string_view rest = args;;) {
    rest = skip_delimiters(rest);
    if (rest.empty()) break;
    if (auto o = take_switch(rest, sw)) {
      if (*o == 'A') ascii = ascii_given = true;
      if (*o == 'B') {
        ascii = false;
        ascii_given = true;
      }
      continue;
    }
    if (rest[0] == '+') {
      joining = true;
      rest = rest.substr(1);
      continue;
    }
    std::string_view word = take_name(rest, sw, "+");
    if (count == 0 || joining) {
      if (count == 8) {
        print(Msg::too_many_parameters);
        return;
      }
      sources[count++].assign(word);
      joining = false;
    } else if (destination.length == 0) {
      destination.assign(word);
    } else {
      print(Msg::too_many_parameters);
      return;
    }
  }
  if (count == 0) {
    print(Msg::parameter_missing);
    return;
  }
  // Destination: given; else the first source (appending) when joining; else its name here.
  Line target;
  bool target_is_dir = false;
  if (destination.length) {
    target.assign(destination.view());
    auto a = dos::get_attributes(to_name(target.view()));
    std::string_view t = target.view();
    target_is_dir = (a && (*a & dos::attr::directory)) || ends_with_separator(t) || t.back() == ':';
  } else if (count > 1) {
    target.assign(sources[0].view());
  } else {
    target_is_dir = true;  // the current directory
  }
  // A destination with wildcards ("*.BAK") names one target per source, made from its name.
  bool target_pattern = !target_is_dir && has_wildcards(target.view());
  bool one_per_source = target_is_dir || target_pattern;
  bool any_wildcards = false;
  for (int s = 0; s < count; ++s) any_wildcards = any_wildcards || has_wildcards(sources[s].view());
  // Several sources, or the matches of a wildcard into one file, are joined: in ASCII unless /B.
  bool concatenate = count > 1 || (any_wildcards && !one_per_source);
  if (!ascii_given) ascii = concatenate;
  // The names are listed as they are copied whenever they are not the one name typed.
  bool list_names = concatenate || any_wildcards;
  uint32_t copied = 0;
  bool wrote_target = false;    // the single target holds a first part
  bool created_target = false;  // and this command made it
  bool stop = false;
  for (int s = 0; s < count && !stop; ++s) {
    auto copy_match = [&](std::string_view found, std::string_view from) {
      Line to;
      if (target_is_dir) {
        to.append(target.view());
        if (to.length && !ends_with_separator(to.view()) && to.view().back() != ':')
          to.append('\\');
        to.append(found);
      } else if (target_pattern) {
        std::string_view dir = directory_part(target.view());
        Line made;
        renamed_by_pattern(found, target.view().substr(dir.size()), made);
        to.append(dir);
        to.append(made.view());
      } else {
        to.assign(target.view());
      }
      to_name(from, path_);
      to_name(to.view(), copy_target_);
      bool same = dos::canonical_name(path_, copy_source_full_) &&
                  dos::canonical_name(copy_target_, name2_) &&
                  std::string_view(copy_source_full_) == std::string_view(name2_);
      if (list_names) {
        print(from);
        newline();
      }
      if (same && !(concatenate && s == 0 && !wrote_target)) {
        print(Msg::copy_onto_itself);
        return true;
      }
      if (same) {
        // "COPY A+B A" appends to A.
        wrote_target = true;
        ++copied;
        return true;
      }
      bool append = !one_per_source && wrote_target;
      bool target_made = false;
      CopyOutcome outcome =
          copy_file(path_, copy_target_, append, ascii, ascii && !one_per_source, target_made);
      if (outcome == CopyOutcome::copied) {
        if (!one_per_source) {
          if (!wrote_target) ++copied;
          created_target = created_target || target_made;
          wrote_target = true;
        } else {
          ++copied;
        }
        return true;
      }
      if (outcome == CopyOutcome::no_source || outcome == CopyOutcome::no_target) {
        print(Msg::file_creation_error);
        return true;
      }
      // The target the disk could not hold is not left behind as if it were a copy.
      if (target_made || (!one_per_source && created_target)) dos::remove(copy_target_);
      if (!one_per_source && wrote_target && copied > 0) --copied;
      if (outcome == CopyOutcome::disk_full) print(Msg::insufficient_disk_space);
      stop = true;
      return false;
    };
    std::string_view src = sources[s].view();
    if (!for_each_match(list_dta_, dta_, to_name(src), 0, directory_part(src), copy_match))
      print(Msg::file_not_found_named, src);
  }
  print_decimal(copied, 9);
  print(Msg::files_copied);
}

void Shell::cmd_del(std::string_view args) {
  std::string_view target = split_word(args).word;
  if (target.empty()) {
    print(Msg::parameter_missing);
    return;
  }
  Line pattern;
  pattern.assign(target);
  auto a = dos::get_attributes(to_name(target));
  if (a && (*a & dos::attr::directory)) pattern.append("\\*.*");
  std::string_view p = pattern.view();
  std::string_view last = p.substr(directory_part(p).size());
  if (last == "*.*" || last == "????????.???") {
    print(Msg::all_files_deleted);
    char k = char(read_key_answer());
    char t[1] = {k};
    print(std::string_view(t, 1));
    newline();
    if (k != 'Y') return;
  }
  // A file that cannot be deleted (read-only, on a read-only drive) is said so, file by file.
  auto remove_match = [&](std::string_view, std::string_view name) {
    if (!dos::remove(to_name(name, name2_))) print(Msg::access_denied);
    return true;
  };
  if (!for_each_match(list_dta_, dta_, to_name(p), 0, directory_part(p), remove_match))
    print(Msg::file_not_found);
}

void Shell::cmd_ren(std::string_view args) {
  Split from = split_word(args);
  Split to = split_word(from.rest);
  if (from.word.empty() || to.word.empty()) {
    print(Msg::syntax_error);
    return;
  }
  // The new name stays in the old one's directory. With wildcards every match is renamed, its
  // new name made from the pattern of the second name.
  const std::string_view dir = directory_part(from.word);
  bool failed = false;
  auto rename_match = [&](std::string_view found, std::string_view name) {
    Line new_name;
    renamed_by_pattern(found, to.word, new_name);
    Line target;
    target.append(dir);
    target.append(new_name.view());
    if (!dos::rename(to_name(name, path_), to_name(target.view(), name2_))) failed = true;
    return true;
  };
  if (!has_wildcards(from.word) && !has_wildcards(to.word)) {
    Line target;
    target.append(dir);
    target.append(to.word);
    failed = !dos::rename(to_name(from.word), to_name(target.view(), name2_));
  } else if (!for_each_match(list_dta_, dta_, to_name(from.word), 0, dir, rename_match)) {
    failed = true;
  }
  if (failed) print(Msg::duplicate_or_missing);
}

void Shell::cmd_type(std::string_view args) {
  std::string_view name = split_word(args).word;
  if (name.empty()) {
    print(Msg::parameter_missing);
    return;
  }
  auto h = dos::open(to_name(name), dos::open_mode::read);
  if (!h) {
    print(Msg::file_not_found);
    return;
  }
  for (;;) {
    auto got = dos::read(*h, copy_buffer_, sizeof copy_buffer_);
    if (!got || *got == 0) break;
    dos::write(dos::stdout_handle, copy_buffer_, *got);
  }
  dos::close(*h);
}

// ---------------------------------------------------------------- system

void Shell::cmd_ver(std::string_view) {
  dos::Version v = dos::version();
  newline();
  print(Msg::version);
  print_decimal(v.major);
  print_field(*this, '.', v.minor);
  newline();
  newline();
}

void Shell::cmd_vol(std::string_view args) {
  uint8_t drive = drive_named(skip_delimiters(args));
  char root[7] = {char('A' + drive), ':', '\\', '*', '.', '*', 0};
  // The disk is read before anything is shown, so a critical error comes first.
  bool labelled = find_one(list_dta_, dta_, to_name(std::string_view(root, 6)), dos::attr::volume);
  print(Msg::volume_label);
  char letter[1] = {char('A' + drive)};
  print(std::string_view(letter, 1));
  if (labelled) {
    char raw[13];
    Line label;
    std::string_view name = found_name(list_dta_, raw);
    for (char c : name)
      if (c != '.') label.append(c);
    print(" is ");
    print(label.view());
    newline();
  } else {
    print(Msg::volume_no_label);
  }
  dos::MediaId* media = &media_;
  if (dos::get_media_id(uint8_t(drive + 1), *media)) {
    auto hex = [this](uint16_t v) {
      const char digits[] = "0123456789ABCDEF";
      char t[4] = {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
      print(std::string_view(t, 4));
    };
    print(" Volume Serial Number is ");
    hex(uint16_t(media->serial >> 16));
    print("-");
    hex(uint16_t(media->serial));
    newline();
  }
}

void Shell::cmd_cls(std::string_view) {
  print("\x1B[2J\x1B[H");
}

void Shell::cmd_date(std::string_view) {
  dos::Date d = dos::get_date();
  print(Msg::current_date);
  print(weekday_name(d.weekday));
  print(" ");
  print_decimal(d.month, 2, '0');
  print_field(*this, '-', d.day);
  print_field(*this, '-', d.year, 4);
  newline();
  ask_new_value(*this, Msg::new_date, input_, 11);
}

void Shell::cmd_time(std::string_view) {
  dos::Time t = dos::get_time();
  print(Msg::current_time);
  print_decimal(twelve_hour(t.hour), 2);
  print_field(*this, ':', t.minute);
  print_field(*this, ':', t.second);
  print_field(*this, '.', t.hundredths);
  print(t.hour < 12 ? "a" : "p");
  newline();
  ask_new_value(*this, Msg::new_time, input_, 12);
}

void Shell::cmd_exit(std::string_view) {
  if (!permanent_) exit_requested_ = true;
}

// ---------------------------------------------------------------- prompt

void Shell::expand_prompt(std::string_view prompt) {
  Line out;
  for (size_t i = 0; i < prompt.size(); ++i) {
    char c = prompt[i];
    if (c != '$' || i + 1 >= prompt.size()) {
      out.append(c);
      continue;
    }
    char k = to_upper(prompt[++i]);
    if (std::string_view fixed = prompt_text(k); !fixed.empty()) {
      out.append(fixed);
      continue;
    }
    switch (k) {
      case 'P':
        append_current_dir(out, dos::get_drive(), name2_);
        break;
      case 'N':
        out.append(char('A' + dos::get_drive()));
        break;
      case 'V': {
        dos::Version v = dos::version();
        out.append(text(Msg::version));
        append_decimal(out, v.major);
        out.append('.');
        append_two_digits(out, v.minor);
        break;
      }
      case 'D': {
        dos::Date d = dos::get_date();
        out.append(weekday_name(d.weekday));
        out.append(' ');
        append_two_digits(out, d.month);
        out.append('-');
        append_two_digits(out, d.day);
        out.append('-');
        append_decimal(out, d.year);
        break;
      }
      case 'T': {
        dos::Time t = dos::get_time();
        append_decimal(out, t.hour);
        out.append(':');
        append_two_digits(out, t.minute);
        out.append(':');
        append_two_digits(out, t.second);
        break;
      }
      default:
        break;
    }
  }
  print(out.view());
}

}  // namespace shell
