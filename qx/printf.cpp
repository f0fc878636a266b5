// PRINTF: a format with escapes, environment variables and conversions whose values come from
// quoted texts, expressions or other commands.
#include "dos/api/shift_jis.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {
namespace {

constexpr uint16_t field_max = 255;

struct Escape {
  char letter;  // upper case
  uint8_t byte;
};

constexpr Escape escapes[] = {
    {'A', 0x07}, {'B', 0x08}, {'E', 0x1B}, {'F', 0x0C}, {'R', 0x0D}, {'T', 0x09}, {'V', 0x06},
};

bool is_conversion(uint8_t c) {
  for (char letter : {'d', 'i', 'u', 'o', 'x', 'X', 'c', 's'}) {
    if (c == uint8_t(letter)) return true;
  }
  return false;
}

struct Spec {
  bool left = false;
  bool zero = false;
  bool has_width = false;
  bool has_precision = false;
  uint16_t width = 0;
  uint16_t precision = 0;
  uint8_t letter = 0;
};

class Printf {
 public:
  Printf(Qx& qx, char* format, Capture& capture) : qx_(qx), format_(format), capture_(capture) {}

  void run(uint8_t* arguments) {
    arguments_ = arguments;
    for (const char* p = format_; *p != 0;) {
      const uint8_t c = uint8_t(*p);
      if (dos::is_sjis_lead(c) && p[1] != 0) {
        qx_.put(c);
        qx_.put(uint8_t(p[1]));
        p += 2;
      } else if (c == '\\') {
        p = escape(p + 1);
      } else if (c == '%') {
        p = conversion(p);
      } else {
        qx_.put(c);
        ++p;
      }
    }
  }

 private:
  // After the backslash at p - 1; answers where the format goes on.
  const char* escape(const char* p) {
    const uint8_t c = uint8_t(*p);
    if (c == 0) {
      qx_.put('\\');
      return p;
    }
    const uint8_t upper = to_upper(c);
    for (const Escape& e : escapes) {
      if (upper == uint8_t(e.letter)) {
        qx_.put(e.byte);
        return p + 1;
      }
    }
    if (upper == 'N') {
      qx_.put_text("\r\n");
      return p + 1;
    }
    if (c == '\\') {
      qx_.put('\\');
      return p + 1;
    }
    if (upper == 'X') return hex_escape(p + 1);
    if (c >= '0' && c <= '7') {
      uint16_t value = 0;
      uint8_t n = 0;
      for (; n < 3 && *p >= '0' && *p <= '7'; ++n, ++p) value = uint16_t(value * 8 + (*p - '0'));
      qx_.put(uint8_t(value));
      return p;
    }
    if (c == '%') return variable(p + 1);
    qx_.put('\\');
    qx_.put(c);
    return p + 1;
  }

  // Up to four hexadecimal digits, read by the hexadecimal reader over the format.
  const char* hex_escape(const char* p) {
    uint8_t* saved = qx_.at();
    qx_.set_at(reinterpret_cast<uint8_t*>(const_cast<char*>(p)));
    const uint16_t value = qx_.read_hex(0xFFFF, 4, true);
    const char* next = reinterpret_cast<const char*>(qx_.at());
    qx_.set_at(saved);
    if (value > 0xFF) qx_.put(uint8_t(value >> 8));
    qx_.put(uint8_t(value));
    return next;
  }

  // \%name%: the variable's value from the target environment, nothing when unset.
  const char* variable(const char* name) {
    const char* end = name;
    while (*end != '%') {
      if (*end == 0 || *end == ' ' || *end == '\t' || uint8_t(*end) == cr) {
        qx_.put('\\');
        qx_.put('%');
        return name;
      }
      end += dos::is_sjis_lead(uint8_t(*end)) && end[1] != 0 ? 2 : 1;
    }
    uint8_t searched[format_capacity + 1];
    uint16_t n = 0;
    for (const char* p = name; p != end; ++p) searched[n++] = uint8_t(*p);
    searched[n++] = '=';
    const EnvBlock env = qx_.target_environment();
    const VariableAt v = qx_.find_variable(env, searched, n, qx_.settings.keep_case);
    for (uint16_t at = v.value; v.found && at < env.size; ++at) {
      const uint8_t c = dos::peek8(dos::FarPtr{at, env.segment});
      if (c == 0) break;
      qx_.put(c);
    }
    return end + 1;
  }

  uint16_t field(const char*& p) {
    uint16_t value = 0;
    for (; is_digit(uint8_t(*p)); ++p) {
      value = uint16_t(value * 10 + (*p - '0'));
      if (value > field_max) qx_.fail(Message::number_too_large);
    }
    return value;
  }

  // At the "%"; answers where the format goes on.
  const char* conversion(const char* percent) {
    const char* p = percent + 1;
    Spec spec;
    if (*p == '-' || *p == '+' || *p == ' ') spec.left = *p++ == '-';
    if (*p == '0') spec.zero = true;
    if (is_digit(uint8_t(*p))) {
      spec.has_width = true;
      spec.width = field(p);
    }
    if (*p == '.') {
      ++p;
      if (!is_digit(uint8_t(*p))) qx_.fail(Message::bad_parameter);
      spec.has_precision = true;
      spec.precision = field(p);
    }
    if (!is_conversion(uint8_t(*p))) {
      qx_.put('%');
      return percent + 1;
    }
    spec.letter = uint8_t(*p);
    convert(spec);
    return p + 1;
  }

  void convert(const Spec& spec) {
    qx_.set_at(arguments_);
    if (qx_.skip_blanks()) {
      arguments_ = qx_.at();
      return;
    }
    Capture* outer = qx_.capture;
    capture_.length = 0;
    qx_.capture = &capture_;
    const uint16_t value = evaluate();
    append_value(spec.letter, value);
    qx_.capture = outer;

    const uint8_t* text = capture_.bytes.data();
    uint16_t length = capture_.length;
    if (spec.has_precision && length > spec.precision) {
      text += length - spec.precision;
      length = spec.precision;
    }
    const uint16_t pad = spec.has_width && spec.width > length ? uint16_t(spec.width - length) : 0;
    const uint8_t pad_char = spec.zero ? '0' : ' ';
    if (!spec.left) pad_with(pad_char, pad);
    for (uint16_t i = 0; i < length; ++i) qx_.put(text[i]);
    if (spec.left) pad_with(pad_char, pad);
  }

  void pad_with(uint8_t c, uint16_t n) {
    while (n-- > 0) qx_.put(c);
  }

  // The argument at qx.at(): a quoted text, a command, or an expression. Its printed text lands
  // in the capture area; answers its value and moves the argument position past it.
  uint16_t evaluate() {
    uint8_t* start = qx_.at();
    char* token = qx_.token(0);
    if (*start == '"') {
      qx_.read_token(token);
      qx_.put_chars(token);
      arguments_ = qx_.at();
      return 0;
    }
    qx_.read_token(token, true);
    // An empty name (the argument begins with "(") is an expression, not the help command.
    const int index = token[0] == 0 ? -1 : find_command(token);
    if (index >= 0) {
      uint8_t* resume = nullptr;
      const uint16_t value = qx_.run_entry(uint8_t(index), resume);
      arguments_ = resume;
      return value;
    }
    qx_.set_at(start);
    const uint16_t value = qx_.read_number();
    arguments_ = qx_.at();
    return value;
  }

  void append_value(uint8_t letter, uint16_t value) {
    char buffer[17];
    switch (letter) {
      case 'o':
        qx_.put_text(digits_of(value, 8, upper_hex_digits, buffer));
        break;
      case 'x':
        qx_.put_text(digits_of(value, 16, lower_hex_digits, buffer));
        break;
      case 'X':
        qx_.put_text(digits_of(value, 16, upper_hex_digits, buffer));
        break;
      case 'c':
        if (value > 0xFF) qx_.put(uint8_t(value >> 8));
        qx_.put(uint8_t(value));
        break;
      case 's':
        break;
      default:
        qx_.put_decimal(value);
    }
  }

  Qx& qx_;
  char* format_;
  Capture& capture_;
  uint8_t* arguments_ = nullptr;
};

}  // namespace

// A PRINTF inside an argument of PRINTF gets a format buffer and a capture area of its own;
// nesting deeper than printf_depth is refused as a bad parameter.
uint16_t printf_command(Qx& qx, const Call& call) {
  if (call.no_arguments) return 255;
  if (qx.printf_level >= printf_depth) qx.fail(Message::bad_parameter);
  const uint8_t level = qx.printf_level++;
  char* format = qx.formats[level].data();
  char* token = qx.token(0);
  qx.read_token(token);
  uint16_t n = 0;
  for (; token[n] != 0 && n + 1 < format_capacity; ++n) format[n] = token[n];
  format[n] = 0;
  Printf(qx, format, qx.captures[level]).run(qx.at());
  --qx.printf_level;
  return 0;
}

}  // namespace qx
