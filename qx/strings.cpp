// String and path name commands. Double-byte characters are passed over whole wherever a
// command looks for a delimiter, a separator or a letter; the substring commands work on bytes.
#include "dos/api/shift_jis.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {
namespace {

constexpr uint16_t result_cap = 254;

uint16_t capped(uint16_t v) {
  return v > result_cap ? result_cap : v;
}

// A lead byte followed by a byte that still belongs to the text.
bool pair_at(const uint8_t* p, const uint8_t* end) {
  return dos::is_sjis_lead(*p) && p + 1 < end;
}

bool pair_at(const char* s) {
  return dos::is_sjis_lead(uint8_t(s[0])) && s[1] != 0;
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The argument text up to its CR; with strip, a text that begins with a double quote and has
// another is the part between the two.
struct Text {
  uint8_t* begin;
  uint8_t* end;
};

Text rest_of_line(Qx& qx, bool strip) {
  uint8_t* begin = qx.at();
  uint8_t* end = begin;
  while (*end != cr) ++end;
  if (strip && *begin == '"') {
    uint8_t* close = begin + 1;
    while (close != end && *close != '"') ++close;
    if (close != end) return Text{begin + 1, close};
  }
  return Text{begin, end};
}

void put_range(Qx& qx, const uint8_t* p, const uint8_t* end) {
  while (p != end) qx.put(*p++);
}

uint16_t convert_case(Qx& qx, uint8_t (*convert)(uint8_t)) {
  const Text t = rest_of_line(qx, true);
  for (uint8_t* p = t.begin; p != t.end; ++p) {
    if (pair_at(p, t.end))
      ++p;
    else
      *p = convert(*p);
  }
  put_range(qx, t.begin, t.end);
  return 0;
}

uint16_t length_of(const char* s) {
  uint16_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// Index of the last path separator of s, or -1; the second byte of a double-byte character
// is never one.
int last_separator(const char* s) {
  int last = -1;
  for (int i = 0; s[i] != 0; ++i) {
    if (pair_at(s + i))
      ++i;
    else if (is_separator(s[i]))
      last = i;
  }
  return last;
}

bool ends_with_separator(const char* s) {
  const int last = last_separator(s);
  return last >= 0 && s[last + 1] == 0;
}

// Blanks that STRDELSPC trims: space, tab and the full-width space, not the comma.
uint8_t trim_blank_length(const uint8_t* p, const uint8_t* end) {
  if (*p == ' ' || *p == '\t') return 1;
  if (p + 1 < end && is_full_width_space(p)) return 2;
  return 0;
}

// Components of a path, each selected by a bit of the STRTOK masks.
namespace part {
constexpr uint8_t drive = 0x40;
constexpr uint8_t colon = 0x20;
constexpr uint8_t directory = 0x10;
constexpr uint8_t separator = 0x08;
constexpr uint8_t base = 0x04;
constexpr uint8_t dot = 0x02;
constexpr uint8_t extension = 0x01;
}  // namespace part

// By variant: STRTOKEXT, STRTOKEXT2, STRTOKNODE, STRTOKNODE1, STRTOKNAME, STRTOKPATH,
// STRTOKPATH2, STRTOKDRV, STRTOKDRV1, STRTOKPATHNAME.
constexpr uint8_t strtok_masks[10] = {0x01, 0x03, 0x0C, 0x04, 0x07, 0x10, 0x18, 0x60, 0x40, 0x1F};

}  // namespace

uint16_t str_len(Qx& qx, const Call&) {
  const Text t = rest_of_line(qx, true);
  return capped(uint16_t(t.end - t.begin));
}

uint16_t str_upr(Qx& qx, const Call&) {
  return convert_case(qx, to_upper);
}

uint16_t str_lwr(Qx& qx, const Call&) {
  return convert_case(qx, to_lower);
}

// STRMID 0, STRLEFT 1, STRRIGHT 2. The result is the count asked for, not the bytes printed.
uint16_t str_part(Qx& qx, const Call& call) {
  char* s = qx.token(0);
  qx.read_token(s);
  const uint16_t length = length_of(s);
  uint16_t start = 0;
  if (call.variant == 0 && !qx.skip_blanks()) {
    const uint16_t position = qx.read_number(255);
    start = position == 0 ? 0 : uint16_t(position - 1);
  }
  uint16_t count = qx.skip_blanks() ? 255 : qx.read_number(255);
  if (call.variant == 2) {
    if (count > length) count = length;
    start = uint16_t(length - count);
  }
  for (uint16_t i = start, n = 0; i < length && n < count; ++i, ++n) qx.put(uint8_t(s[i]));
  return capped(count);
}

// STRNCMP 0, STRNICMP 1, STRICMP 2, STRCMP 3: 0 equal, 1 different.
uint16_t str_compare(Qx& qx, const Call& call) {
  const char* a = qx.token(0);
  const char* b = qx.token(1);
  qx.read_token(qx.token(0));
  qx.skip_blanks();
  qx.read_token(qx.token(1));
  const bool counted = call.variant <= 1;
  const bool without_case = call.variant == 1 || call.variant == 2;
  int remaining = counted ? qx.read_number(255) : 255;
  const bool limited = remaining != 0;  // a count of 0 does not limit the comparison
  for (uint16_t i = 0;;) {
    if (limited && remaining <= 0) return 0;
    if (without_case && pair_at(a + i)) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return 1;
      i = uint16_t(i + 2);
      remaining -= 2;
      continue;
    }
    const uint8_t x = uint8_t(a[i]);
    const uint8_t y = uint8_t(b[i]);
    if ((without_case ? to_upper(x) : x) != (without_case ? to_upper(y) : y)) return 1;
    if (x == 0) return 0;
    ++i;
    --remaining;
  }
}

// Fields n+1 to n+m of the string, with the delimiters between them.
uint16_t str_chr2(Qx& qx, const Call& call) {
  if (call.no_arguments) return 255;
  const char* s = qx.token(0);
  qx.read_token(qx.token(0));
  if (qx.skip_blanks()) return 255;
  uint8_t delimiter = *qx.at();
  if (delimiter == '\\' && (qx.at()[1] == 'x' || qx.at()[1] == 'X')) {
    qx.set_at(qx.at() + 2);
    delimiter = uint8_t(qx.read_hex(0xFF, 2, true));
  } else {
    qx.set_at(qx.at() + 1);
  }
  const uint16_t skip = qx.skip_blanks() ? 0 : qx.read_number(255);
  const uint16_t fields = qx.skip_blanks() ? 1 : qx.read_number(255);
  if (fields == 0) return 0;

  uint16_t i = 0;
  for (uint16_t seen = 0; seen < skip; ++i) {
    if (s[i] == 0) return 0;
    if (pair_at(s + i))
      ++i;
    else if (uint8_t(s[i]) == delimiter)
      ++seen;
  }
  uint16_t printed = 0;
  for (uint16_t seen = 0; s[i] != 0; ++i) {
    if (pair_at(s + i)) {
      qx.put(uint8_t(s[i++]));
      qx.put(uint8_t(s[i]));
      printed = uint16_t(printed + 2);
      continue;
    }
    if (uint8_t(s[i]) == delimiter && ++seen == fields) break;
    qx.put(uint8_t(s[i]));
    ++printed;
  }
  return capped(printed);
}

// The text without its double quotes; a backslash keeps the byte after it.
uint16_t str_del2quote(Qx& qx, const Call&) {
  const Text t = rest_of_line(qx, false);
  uint16_t removed = 0;
  for (const uint8_t* p = t.begin; p != t.end; ++p) {
    if (*p == '"') {
      ++removed;
    } else if (*p == '\\' || pair_at(p, t.end)) {
      qx.put(*p);
      if (p + 1 != t.end) qx.put(*++p);
    } else {
      qx.put(*p);
    }
  }
  return capped(removed);
}

uint16_t str_delspc(Qx& qx, const Call& call) {
  if (call.no_arguments) return 0;
  Text t = rest_of_line(qx, true);
  while (t.begin != t.end) {
    const uint8_t n = trim_blank_length(t.begin, t.end);
    if (n == 0) break;
    t.begin += n;
  }
  const uint8_t* last_end = t.begin;
  for (const uint8_t* p = t.begin; p != t.end;) {
    const uint8_t blank = trim_blank_length(p, t.end);
    if (blank != 0) {
      p += blank;
      continue;
    }
    p += pair_at(p, t.end) ? 2 : 1;
    last_end = p;
  }
  put_range(qx, t.begin, last_end);
  return capped(uint16_t(last_end - t.begin));
}

// The selected components of a path token: 0 when something was printed, 1 when not.
uint16_t str_tok(Qx& qx, const Call& call) {
  char* s = qx.token(0);
  qx.read_token(s);
  const uint8_t mask = strtok_masks[call.variant < 10 ? call.variant : 0];
  bool printed = false;
  auto print = [&](const char* from, const char* to) {
    for (; from < to; ++from) {
      qx.put(uint8_t(*from));
      printed = true;
    }
  };
  const char* rest = s;
  if (s[0] != 0 && !dos::is_sjis_lead(uint8_t(s[0])) && s[1] == ':') {
    if (mask & part::drive) print(s, s + 1);
    if (mask & part::colon) print(s + 1, s + 2);
    rest = s + 2;
  }
  const int last = last_separator(rest);
  const char* name = rest;
  if (last >= 0) {
    if (mask & part::directory) print(rest, rest + last);
    if (mask & part::separator) print(rest + last, rest + last + 1);
    name = rest + last + 1;
  }
  const char* dot = name;
  while (*dot != 0 && *dot != '.') dot += pair_at(dot) ? 2 : 1;
  if (mask & part::base) print(name, dot);
  if (*dot == '.') {
    const char* end = dot + length_of(dot);
    if ((mask & part::dot) && (mask & part::extension)) print(dot, dot + 1);
    if (mask & part::extension) print(dot + 1, end);
  }
  return printed ? 0 : 1;
}

uint16_t add_backslash(Qx& qx, const Call&) {
  char* s = qx.token(0);
  qx.read_token(s);
  qx.put_chars(s);
  if (ends_with_separator(s)) return 0;
  qx.put(uint8_t(qx.settings.path_separator));
  return 1;
}

uint16_t del_backslash(Qx& qx, const Call&) {
  char* s = qx.token(0);
  qx.read_token(s);
  const bool removed = ends_with_separator(s);
  if (removed) s[length_of(s) - 1] = 0;
  qx.put_chars(s);
  return removed ? 1 : 0;
}

}  // namespace qx
