// Start-up, switches, the readers, the output paths, the error report and the exit sequence.
#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/shift_jis.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/qx.h"
#include "qx/text.h"

namespace qx {
namespace {

constexpr uint8_t bell = 0x07;
// The title line of the usage screen and the short help: a row of fifty "@", nothing more.
constexpr uint8_t title_width = 50;
constexpr uint8_t names_per_line = 5;
constexpr uint8_t tab_width = 8;

constexpr std::string_view usage_line =
    "USAGE:QX [-w] [-e[PrintString]] [-n[EnvName]] [-r] COMMAND ...";
constexpr std::string_view commands_are = " COMMANDS Are:";
constexpr std::string_view list_hint = "\"@@\" for commands list";
constexpr std::string_view help_hint = "\"@@ ? command_name\" for command's help";
constexpr std::string_view default_variable = "ENVTMP";

bool ends_switch_argument(uint8_t c) {
  return c == ' ' || c == '\t' || c == cr || c == '/';
}

}  // namespace

// ---- Start-up ----

uint8_t Qx::main(const dos::Startup& start) {
  start_up(start);
  parse_switches();
  if (skip_blanks()) {
    print_usage();
    finish(0);
  }
  if (settings.ignore_ctrl_c) install_ctrl_c();
  finish(dispatch(at_));
}

void Qx::start_up(const dos::Startup& start) {
  psp_ = start.psp;
  // Embedded, the disk transfer area is the interpreter's: it is given back at exit.
  saved_dta_ = dos::get_dta();
  dos::set_dta(dos::far_of(dta.data()));
  settings.dos_version = dos::version();
  settings.switch_char = dos::switch_char();
  settings.path_separator = settings.switch_char == '-' ? '/' : '\\';
  critical_error_ = no_critical_error;

  const dos::Psp psp(psp_);
  // The CR must stay inside the PSP: 126 characters at most before it.
  uint8_t length = psp.tail_length();
  if (length > dos::Psp::tail_capacity - 1) length = dos::Psp::tail_capacity - 1;
  dos::copy_from_far(line_.data(), psp.tail() + 1, length);
  line_[length] = cr;
  line_[length + 1] = 0;
  dos::poke8(psp.tail() + uint16_t(1 + length), cr);
  at_ = line_.data();

  settings.embedded = dos::peek8(dos::FarPtr{exit_gate_offset, psp_}) != exit_gate_standalone;
  settings.run_flags = dos::peek8(dos::FarPtr{run_flags_offset, psp_});
  if (settings.embedded) settings.target = Target::primary;
}

// The extent of a switch argument starting at at_: its text and length; at_ moves past it.
uint8_t Qx::switch_argument_length(const uint8_t* p, const uint8_t** text) {
  if (*p == '"') {
    const uint8_t* close = p + 1;
    while (*close != cr && *close != '"') ++close;
    if (*close == '"') {
      const uint8_t* end = p + 1;
      while (end != close && *end != '/') ++end;
      *text = p + 1;
      at_ = end == close ? const_cast<uint8_t*>(close + 1) : const_cast<uint8_t*>(end);
      return uint8_t(end - (p + 1));
    }
  }
  const uint8_t* end = p;
  while (!ends_switch_argument(*end)) ++end;
  *text = p;
  at_ = const_cast<uint8_t*>(end);
  return uint8_t(end - p);
}

void Qx::parse_switches() {
  for (;;) {
    skip_blanks();
    const uint8_t introducer = *at_;
    if (introducer != uint8_t(settings.switch_char) && introducer != '-') return;
    ++at_;
    const uint8_t letter = *at_;
    if (letter == ' ' || letter == '\t' || letter == cr) return;
    ++at_;
    uint8_t* raw = at_;
    const uint8_t* text = nullptr;
    switch (letter | 0x20) {
      case 'e':
        settings.print_after_length = switch_argument_length(raw, &text);
        settings.print_after = text;
        break;
      case 'n':
      case 'd':
        switch_argument_length(raw, &text);
        set_result_name(raw, uint8_t(at_ - raw));
        break;
      case 'r':
        settings.target = Target::primary;
        break;
      case 'm':
      case 'c':
        settings.target = Target::parent;
        break;
      case 'w':
        settings.keep_case = true;
        break;
      case 'l':
        settings.help_file = raw;
        switch_argument_length(raw, &text);
        break;
      case 's': {
        const uint8_t n = switch_argument_length(raw, &text);
        for (uint8_t i = 0; i < n; ++i) put(text[i]);
        break;
      }
      case '1':
        settings.one_per_line = true;
        break;
      case 'u':
        settings.inverted_help = true;
        break;
      case 'i':
        settings.ignore_ctrl_c = true;
        break;
      case '?':
      case 'h':
      case 'v':
        print_short_help();
        finish(0);
      default:
        fail(Message::bad_switch);
    }
  }
}

// The result variable's name, upper-cased unless -w came earlier, then "=".
void Qx::set_result_name(const uint8_t* name, uint8_t length) {
  if (length == 0) {
    name = reinterpret_cast<const uint8_t*>(default_variable.data());
    length = uint8_t(default_variable.size());
  }
  result.length = 0;
  for (uint8_t i = 0; i < length; ++i) {
    uint8_t c = name[i];
    if (dos::is_sjis_lead(c) && i + 1 < length) {
      result.bytes[result.length++] = c;
      result.bytes[result.length++] = name[++i];
      continue;
    }
    result.bytes[result.length++] = settings.keep_case ? c : to_upper(c);
  }
  if (result.bytes[result.length - 1] != '=') result.bytes[result.length++] = '=';
  result.active = true;
}

uint16_t Qx::dispatch(uint8_t* from) {
  at_ = from;
  skip_blanks();
  if (*at_ == '!') {
    settings.trailing_newline = true;
    ++at_;
    skip_blanks();
  }
  read_token(token(0), true);
  const int index = find_command(token(0));
  if (index < 0) fail(Message::no_command);
  uint8_t* resume = nullptr;
  return run_entry(uint8_t(index), resume);
}

uint16_t Qx::run_entry(uint8_t index, uint8_t*& resume) {
  const Command& command = command_table()[index];
  resume = at_;
  if (*at_ == '(') {
    uint8_t* close = matching_parenthesis(at_);
    if (close != nullptr) {
      *close = cr;
      resume = close + 1;
      ++at_;
    }
  }
  skip_blanks();
  const Call call{command.variant, to_upper(*at_), *at_ == cr};
  return command.handler(*this, call);
}

// The ")" that closes the "(" at open, before the end of the line; null when there is none.
uint8_t* Qx::matching_parenthesis(uint8_t* open) {
  uint16_t depth = 0;
  for (uint8_t* p = open; *p != cr; ++p) {
    if (dos::is_sjis_lead(*p) && p[1] != cr) {
      ++p;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')' && --depth == 0) {
      return p;
    }
  }
  return nullptr;
}

// ---- Readers ----

bool Qx::skip_blanks() {
  for (;;) {
    const uint8_t c = *at_;
    if (c == ' ' || c == '\t' || c == ',') {
      ++at_;
    } else if (is_full_width_space(at_)) {
      at_ += 2;
    } else {
      return c == cr;
    }
  }
}

bool Qx::read_token(char* out, bool command_name) {
  uint16_t n = 0;
  auto keep = [&](uint8_t c) {
    if (n < token_capacity - 1) out[n++] = char(c);
  };
  // A lead byte takes the byte after it along, unless that is the CR that ends the line.
  auto keep_character = [&]() {
    const uint8_t c = *at_++;
    keep(c);
    if (dos::is_sjis_lead(c) && *at_ != cr) keep(*at_++);
  };
  bool quoted = false;
  if (*at_ == '"') {
    for (const uint8_t* p = at_ + 1; *p != cr; ++p) {
      if (*p == '"') {
        quoted = true;
        break;
      }
    }
  }
  if (quoted) {
    ++at_;
    while (*at_ != cr) {
      if (*at_ == '\\' && at_[1] == '"') {
        keep('"');
        at_ += 2;
      } else if (*at_ == '"') {
        const uint8_t after = at_[1];
        if (after == ' ' || after == '\t' || after == ',' || after == cr ||
            is_full_width_space(at_ + 1)) {
          ++at_;
          break;
        }
        keep(*at_++);
      } else {
        keep_character();
      }
    }
  } else {
    for (;;) {
      const uint8_t c = *at_;
      if (c == ' ' || c == '\t' || c == ',' || c == cr || c == 0) break;
      if (command_name && (c == '(' || c == ')')) break;
      keep_character();
    }
  }
  out[n] = 0;
  return *at_ == cr;
}

uint16_t Qx::read_hex(uint16_t max, uint8_t digits, bool truncate) {
  skip_blanks();
  if (hex_digit(*at_) < 0) fail(Message::bad_parameter);
  uint32_t value = 0;
  for (uint8_t count = 0; hex_digit(*at_) >= 0 && (digits == 0 || count < digits); ++count) {
    const uint32_t next = value * 16 + uint32_t(hex_digit(*at_));
    if (next > 0xFFFF || next > max) {
      if (truncate) break;
      fail(Message::number_too_large);
    }
    value = next;
    ++at_;
  }
  return uint16_t(value);
}

// ---- Output paths ----

void Qx::put(uint8_t c) {
  if (capture != nullptr) {
    if (capture->length < capture_capacity) capture->bytes[capture->length++] = c;
  } else if (result.active) {
    if (result.length < result_capacity) result.bytes[result.length++] = c;
  } else {
    console(c);
  }
}

void Qx::put_text(std::string_view s) {
  for (char c : s) put(uint8_t(c));
}

void Qx::put_chars(const char* s) {
  while (*s != 0) put(uint8_t(*s++));
}

void Qx::put_decimal(uint16_t v) {
  char digits[17];
  put_text(decimal(v, digits));
}

void Qx::put_hex4(uint16_t v) {
  for (int shift = 12; shift >= 0; shift -= 4) put(uint8_t(upper_hex_digits[(v >> shift) & 0xF]));
}

void Qx::console(uint8_t c) {
  if (settings.direct_console)
    dos::fast_put(c);
  else
    dos::put_char(c);
}

void Qx::direct(uint8_t c) {
  console(c);
}

void Qx::direct_text(std::string_view s) {
  for (char c : s) direct(uint8_t(c));
}

void Qx::direct_line(std::string_view s) {
  direct_text(s);
  direct_text("\r\n");
}

void Qx::echo_key(uint8_t c, bool show) {
  if (show) dos::fast_put(c);
  if (result.active && settings.print_after == nullptr && result.length < result_capacity) {
    result.bytes[result.length++] = c;
  }
}

// ---- Usage screen, command list, short help ----

void Qx::print_title() {
  for (uint8_t i = 0; i < title_width; ++i) direct('@');
}

void Qx::print_usage() {
  direct_text("\r\n");
  print_title();
  direct_text("\r\n");
  direct_line(usage_line);
  direct_line(commands_are);
  print_command_list();
}

void Qx::print_command_list() {
  const auto table = command_table();
  uint8_t on_line = 0;
  for (uint8_t i = 0; i < listed_count; ++i) {
    std::string_view name = table[i].name;
    uint8_t width = uint8_t(name.size());
    if (name[0] == '@') {
      direct_text("[@]");
      name.remove_prefix(1);
      width = uint8_t(width + 2);
    }
    direct_text(name);
    if (settings.one_per_line) {
      direct_text("\r\n");
    } else if (++on_line == names_per_line) {
      direct_text("\r\n");
      on_line = 0;
    } else {
      direct('\t');
      if (width < tab_width) direct('\t');
    }
  }
  if (!settings.one_per_line && on_line != 0) direct_text("\r\n");
}

void Qx::print_short_help() {
  direct_text("\r\n");
  print_title();
  direct_text("\r\n\r\n");
  direct_line(list_hint);
  direct_line(help_hint);
}

// ---- Error report and exit sequence ----

void Qx::fail(Message m) {
  settings.direct_console = true;
  direct(bell);
  direct_text(error_prefix);
  direct_line(message_text(m));
  finish(255);
}

void Qx::finish(uint16_t value) {
  capture = nullptr;
  // An error while the variable is written comes back here: the texts are out already.
  if (!finishing_) {
    finishing_ = true;
    if (settings.print_after != nullptr) {
      for (uint8_t i = 0; i < settings.print_after_length; ++i) put(settings.print_after[i]);
      put_decimal(value);
    }
    if (settings.trailing_newline) direct_text("\r\n");
    if (result.active) write_variable(result.bytes.data(), result.length, settings.keep_case);
  }
  const uint8_t code = value <= 255 ? uint8_t(value) : 254;
  restore_vectors();
  dos::Regs r{};
  r.ax = uint16_t(0x4C00 | code);
  r.ds = r.es = psp_;
  dos::jump(dos::FarPtr{exit_gate_offset, psp_}, r);
}

// ---- Interrupt handlers ----

dos::Next Qx::ignore_ctrl_c(void*, dos::Regs& r) {
  r.set_carry(false);
  return dos::Next::ret();
}

dos::Next Qx::critical_error_handler(void* self, dos::Regs& r) {
  static_cast<Qx*>(self)->critical_error_ = r.di;
  r.al = 3;  // fail the call
  return dos::Next::ret();
}

void Qx::install_ctrl_c() {
  saved_int23_ = dos::get_vector(0x23);
  dos::set_vector(0x23, dos::make_entry(ctrl_c_entry_, &Qx::ignore_ctrl_c, this));
  settings.ctrl_c_installed = true;
}

void Qx::guard_on() {
  if (guard_installed_) return;
  saved_int24_ = dos::get_vector(0x24);
  dos::set_vector(0x24, dos::make_entry(critical_entry_, &Qx::critical_error_handler, this));
  guard_installed_ = true;
}

void Qx::guard_off() {
  if (!guard_installed_) return;
  dos::set_vector(0x24, saved_int24_);
  guard_installed_ = false;
}

void Qx::restore_vectors() {
  guard_off();
  dos::set_dta(saved_dta_);
  if (settings.ctrl_c_installed) {
    dos::set_vector(0x23, saved_int23_);
    settings.ctrl_c_installed = false;
  }
}

}  // namespace qx

DOS_PROGRAM(qx::Qx, qx_program)
