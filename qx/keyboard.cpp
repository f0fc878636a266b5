// Keyboard, prompts and line input: ECHO and the dollar text of prompts, the key questions,
// KEYWAIT's time-out, the line input commands, BEEP and the shift-key commands.
#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/shift_jis.h"
#include "qx/commands.h"
#include "qx/machine_class.h"
#include "qx/text.h"

namespace qx {

namespace {

constexpr uint8_t esc = 0x1B;
constexpr uint8_t bell = 0x07;
constexpr uint8_t at_variant = 1;  // the "@" names: the key is stored, not shown
constexpr uint16_t line_input_capacity = 128;
constexpr uint8_t time_out = 254;

// ---- Dollar text ----

// The escapes of dollar text that stand for one other character.
struct DollarEscape {
  uint8_t after;  // the character after "$", in upper case
  uint8_t output;
};
constexpr DollarEscape dollar_escapes[] = {
    {'$', '$'}, {'*', '\r'}, {'{', '<'}, {'}', '>'}, {'=', '|'},
};

// What "$" and c (in upper case) print when c is none of the table, a digit or "M": a
// character from 80h up keeps its "$", one from 40h to 7Fh stands for its control character
// (c - 40h), any other is itself.
void print_other_escape(uint8_t c, auto out) {
  if (c >= 0x80) {
    out('$');
    out(c);
  } else if (c >= 0x40) {
    out(uint8_t(c - 0x40));
  } else {
    out(c);
  }
}

// Prints the argument text up to CR as dollar text: through result output for ECHO, else
// through direct output (prompts). Colour sequences always go straight to the console.
void print_dollar_text(Qx& qx, bool result_output) {
  auto out = [&qx, result_output](uint8_t c) {
    if (result_output) {
      qx.put(c);
    } else {
      qx.direct(c);
    }
  };
  uint8_t* p = qx.at();
  while (*p != cr) {
    uint8_t c = *p++;
    if (c != '$') {
      out(c);
      continue;
    }
    if (*p == cr) {
      out('$');
      break;
    }
    const uint8_t e = to_upper(*p++);
    if (is_digit(e)) {
      const uint8_t colour[] = {esc, '[', '3', e, 'm'};
      for (uint8_t b : colour) dos::fast_put(b);
      continue;
    }
    if (e == 'M') {
      out('\r');
      out('\n');
      continue;
    }
    bool replaced = false;
    for (const DollarEscape& d : dollar_escapes) {
      if (d.after == e) {
        out(d.output);
        replaced = true;
        break;
      }
    }
    if (!replaced) print_other_escape(e, out);
  }
  qx.set_at(p);
}

void print_prompt(Qx& qx) {
  print_dollar_text(qx, false);
}

// ---- Key reading ----

// One byte from DOS function 08h once 0Bh reports a key. While KEYWAIT's time-out is set, the
// seconds of the DOS time are watched: each change counts one second down, and at 0 with no
// key waiting the run ends with 254.
uint8_t read_key(Qx& qx) {
  bool looked = false;
  uint8_t last_second = 0;
  for (;;) {
    if (dos::key_waiting()) return dos::read_key();
    if (!qx.timeout_active) continue;
    if (qx.timeout_seconds == 0) qx.finish(time_out);
    const uint8_t second = dos::get_time().second;
    if (looked && second != last_second) --qx.timeout_seconds;
    last_second = second;
    looked = true;
  }
}

// A key that may be a double-byte character: the second byte of a lead byte is taken at once
// with function 06h (0 when none is there).
struct Key {
  uint8_t first;
  uint8_t second;
  bool double_byte() const { return dos::is_sjis_lead(first) && second != 0; }
};

Key read_character(Qx& qx) {
  Key k{read_key(qx), 0};
  if (dos::is_sjis_lead(k.first)) {
    std::optional<uint8_t> second = dos::direct_get();
    k.second = second ? *second : 0;
  }
  return k;
}

void echo(Qx& qx, Key k, bool show) {
  qx.echo_key(k.first, show);
  if (k.double_byte()) qx.echo_key(k.second, show);
}

bool is_pair(Key k, uint16_t pair) {
  return k.double_byte() && k.first == pair >> 8 && k.second == uint8_t(pair);
}

// ---- KEYLIST's list: characters, with \xNN for any byte ----

struct ListEntry {
  uint8_t first;
  uint8_t second;  // the trail byte of a double-byte character, else 0
};

// The entry of the list at p, and where the next one starts.
const char* next_entry(const char* p, ListEntry& e) {
  const uint8_t c = uint8_t(*p);
  if (c == '\\' && (p[1] == 'x' || p[1] == 'X')) {
    uint16_t value = 0;
    const char* q = p + 2;
    for (int i = 0; i < 2 && hex_digit(uint8_t(*q)) >= 0; ++i) {
      value = uint16_t(value * 16 + hex_digit(uint8_t(*q++)));
    }
    e = ListEntry{uint8_t(value), 0};
    return q;
  }
  if (dos::is_sjis_lead(c) && p[1] != 0) {
    e = ListEntry{c, uint8_t(p[1])};
    return p + 2;
  }
  e = ListEntry{c, 0};
  return p + 1;
}

bool matches(ListEntry e, Key k) {
  if (e.second != 0) return k.double_byte() && k.first == e.first && k.second == e.second;
  if (k.double_byte()) return false;
  return to_upper(e.first) == to_upper(k.first);
}

// ---- Line input ----

// Standard output on NUL while an "@" variant reads, so that DOS's echo is not seen.
struct QuietOutput {
  std::optional<uint16_t> saved;
  std::optional<uint16_t> nul;
};

QuietOutput silence_output(Qx& qx) {
  QuietOutput q;
  dos::Result<uint16_t> saved = dos::duplicate(dos::stdout_handle);
  char* name = qx.token(0);
  name[0] = 'N';
  name[1] = 'U';
  name[2] = 'L';
  name[3] = 0;
  dos::Result<uint16_t> nul = dos::open(name, dos::open_mode::write);
  if (saved) q.saved = saved.value();
  if (nul) q.nul = nul.value();
  if (q.saved && q.nul) (void)dos::force_duplicate(*q.nul, dos::stdout_handle);
  return q;
}

void restore_output(const QuietOutput& q) {
  if (q.saved) {
    (void)dos::force_duplicate(*q.saved, dos::stdout_handle);
    (void)dos::close(*q.saved);
  }
  if (q.nul) (void)dos::close(*q.nul);
}

uint16_t read_line(Qx& qx, uint16_t n, bool quiet) {
  print_prompt(qx);
  QuietOutput q;
  if (quiet) q = silence_output(qx);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(qx.token(1));
  const uint8_t* text = buffer;
  uint16_t length = 0;
  dos::Result<uint16_t> info = dos::get_device_info(dos::stdin_handle);
  if (info && (info.value() & dos::device_info::is_device)) {
    buffer[0] = uint8_t(n + 1);  // room for n characters and the CR
    dos::read_line(buffer);
    length = buffer[1];
    text = buffer + 2;
  } else {
    dos::Result<uint16_t> got = dos::read(dos::stdin_handle, buffer, n);
    uint16_t count = got ? got.value() : 0;
    while (length < count && buffer[length] != cr) ++length;  // the rest is consumed and lost
  }
  if (quiet) restore_output(q);
  for (uint16_t i = 0; i < length; ++i) qx.put(text[i]);
  return length;
}

// ---- Shift keys ----

// By machine class: the mask of INT 18h AH = 02h (class 0), the byte and mask of INT 90h
// AH = 0Ah (class 1), the mask of INT 16h AH = 02h (class 2). Indexed by the variant: KANAKEY,
// CAPKEY, GRAPHKEY, CTRLKEY, SHIFTKEY, ALTKEY.
struct ShiftMasks {
  uint8_t pc98;
  uint8_t int90_byte, int90;
  uint8_t ibm;
};
constexpr ShiftMasks shift_masks[] = {
    {0x04, 0x0B, 0x04, 0x00}, {0x02, 0x0A, 0x20, 0x00}, {0x08, 0x0A, 0x40, 0x00},
    {0x10, 0x0A, 0x04, 0x04}, {0x01, 0x0A, 0x18, 0x03}, {0x08, 0x0B, 0x10, 0x08},
};

// AH = 02h of the keyboard BIOS of classes 0 and 2: the shift flags in AL.
uint8_t shift_flags(uint8_t keyboard_interrupt) {
  dos::Regs r{};
  r.ah = 0x02;
  dos::intr(keyboard_interrupt, r);
  return r.al;
}

}  // namespace

uint16_t echo(Qx& qx, const Call&) {
  print_dollar_text(qx, true);
  return 0;
}

uint16_t key_wait(Qx& qx, const Call& call) {
  if (call.no_arguments) qx.fail(Message::missing_parameter);
  const uint16_t seconds = qx.read_number(0xFFFF);
  if (qx.skip_blanks()) qx.fail(Message::missing_parameter);
  qx.timeout_seconds = seconds;
  qx.timeout_active = true;
  return qx.dispatch(qx.at());
}

uint16_t key_num(Qx& qx, const Call& call) {
  print_prompt(qx);
  for (;;) {
    const uint8_t c = read_key(qx);
    if (is_digit(c)) {
      qx.echo_key(c, call.variant != at_variant);
      return uint16_t(c - '0');
    }
  }
}

uint16_t key_yes_no(Qx& qx, const Call& call) {
  constexpr uint16_t yes_pairs[] = {0x8278, 0x8299};  // "Ｙ" "ｙ"
  constexpr uint16_t no_pairs[] = {0x826D, 0x828E};   // "Ｎ" "ｎ"
  print_prompt(qx);
  for (;;) {
    const Key k = read_character(qx);
    const bool yes = k.double_byte() ? is_pair(k, yes_pairs[0]) || is_pair(k, yes_pairs[1])
                                     : k.first == 'Y' || k.first == 'y' || k.first == 0xDD;
    const bool no = k.double_byte() ? is_pair(k, no_pairs[0]) || is_pair(k, no_pairs[1])
                                    : k.first == 'N' || k.first == 'n' || k.first == 0xD0;
    if (yes || no) {
      echo(qx, k, call.variant != at_variant);
      return yes ? 0 : 1;
    }
  }
}

uint16_t key_ret_spc(Qx& qx, const Call&) {
  print_prompt(qx);
  for (;;) {
    const Key k = read_character(qx);
    if (!k.double_byte() && k.first == cr) return 0;
    if (!k.double_byte() && k.first == ' ') return 1;
    if (is_pair(k, 0x8140)) return 1;  // the full-width blank
  }
}

uint16_t key_esc_any(Qx& qx, const Call&) {
  print_prompt(qx);
  const Key k = read_character(qx);
  return k.first == esc && !k.double_byte() ? 0 : 1;
}

uint16_t key_code(Qx& qx, const Call& call) {
  print_prompt(qx);
  const Key k = read_character(qx);
  echo(qx, k, call.variant != at_variant);
  return k.first;
}

uint16_t key_list(Qx& qx, const Call& call) {
  if (call.no_arguments) return 255;
  char* list = qx.token(1);
  qx.read_token(list);
  qx.skip_blanks();
  print_prompt(qx);
  for (;;) {
    const Key k = read_character(qx);
    uint16_t position = 1;
    ListEntry e{};
    for (const char* p = list; *p != 0; ++position) {
      p = next_entry(p, e);
      if (matches(e, k)) {
        echo(qx, k, call.variant != at_variant);
        return position;
      }
    }
  }
}

uint16_t key_buff(Qx&, const Call&) {
  return dos::key_waiting() ? 255 : 0;
}

uint16_t key_clear(Qx&, const Call&) {
  (void)dos::flush_and(0x00);
  return 0;
}

uint16_t line_input(Qx& qx, const Call& call) {
  return read_line(qx, line_input_capacity, call.variant == at_variant);
}

uint16_t line_input_n(Qx& qx, const Call& call) {
  if (call.no_arguments) return 0;
  const uint16_t n = qx.read_number(line_input_capacity);
  if (n == 0) return 0;
  return read_line(qx, n, call.variant == at_variant);
}

uint16_t beep(Qx& qx, const Call& call) {
  const uint16_t n = call.no_arguments ? 1 : qx.read_number(0xFFFF);
  if (n != 0) {
    for (uint16_t i = 0; i < n; ++i) dos::direct_put(bell);
    return 0;
  }
  // Again and again until a key is pressed; a byte of 0 counts as no key.
  for (;;) {
    dos::direct_put(bell);
    std::optional<uint8_t> key = dos::direct_get();
    if (key && *key != 0) return *key;
  }
}

uint16_t shift_key(Qx& qx, const Call& call) {
  const ShiftMasks& m = shift_masks[call.variant];
  switch (machine_class(qx)) {
    case MachineClass::pc98:
      return (shift_flags(0x18) & m.pc98) != 0 ? 1 : 0;
    case MachineClass::int90: {
      uint8_t* buffer = reinterpret_cast<uint8_t*>(qx.token(1));
      (void)call_with_buffer(0x90, 0x0A, buffer, 16);
      return (buffer[m.int90_byte] & m.int90) != 0 ? 1 : 0;
    }
    case MachineClass::ibm:
      return (shift_flags(0x16) & m.ibm) != 0 ? 1 : 0;
    case MachineClass::none:
      break;
  }
  return 255;
}

}  // namespace qx
