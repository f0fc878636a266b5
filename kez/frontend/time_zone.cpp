#include "kez/frontend/time_zone.h"

namespace kez {
namespace {

constexpr int32_t seconds_per_day = 86400;

int8_t month_length(int8_t month, int16_t year) {
  constexpr int8_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && year % 4 == 0 ? 29 : lengths[month];
}

// Lexicographic order of broken-down times.
int64_t order_key(const BrokenTime& t) {
  return ((int64_t(t.year) * 12 + t.month) * 31 + t.day) * seconds_per_day + t.seconds;
}

bool is_line_end(int c) {
  return c == '\r' || c == '\n';
}
bool is_blank(int c) {
  return c == ' ' || c == '\t';
}

// Reads the fields of one tz file line. Every routine answers false on a data error; a read
// failure is remembered and answered as false too.
class LineParser {
 public:
  LineParser(TextReader& reader, int first) : reader_(reader), c_(first) {}

  bool failed_read() const { return failed_; }
  int current() const { return c_; }

  bool number(int digits, int low, int high, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
      if (c_ < '0' || c_ > '9') return false;
      value = value * 10 + (c_ - '0');
      advance();
    }
    return value >= low && value <= high;
  }
  bool expect(char separator) {
    if (c_ != separator) return false;
    advance();
    return true;
  }
  bool blanks() {
    if (!is_blank(c_)) return false;
    while (is_blank(c_)) advance();
    return true;
  }
  bool moment(bool for_restore, Stamp& s) {
    int year, month, day, hour, minute, second;
    int low = for_restore ? 1 : 0;
    if (!number(4, 1980, 2099, year) || !expect('-') || !number(2, low, 12, month) ||
        !expect('-') || !number(2, low, 31, day) || !expect('-') || !number(2, 0, 23, hour) ||
        !expect(':') || !number(2, 0, 59, minute) || !expect(':') || !number(2, 0, 59, second))
      return false;
    s.date = uint16_t(((year - 1980) << 9) | (month << 5) | day);
    s.time = uint16_t((hour << 11) | (minute << 5) | (second / 2));
    return true;
  }
  bool offset(int32_t& value) {
    bool negative = c_ == '-';
    if (c_ == '-' || c_ == '+') advance();
    int h, m, s;
    if (!number(2, 0, 99, h) || !expect(':') || !number(2, 0, 99, m) || !expect(':') ||
        !number(2, 0, 99, s))
      return false;
    value = (int32_t(h) * 60 + m) * 60 + s;
    if (negative) value = -value;
    return true;
  }
  // The rest of the line is ignored; the end of the file ends it as well.
  bool skip_rest() {
    while (c_ >= 0 && !is_line_end(c_)) advance();
    return !failed_;
  }

 private:
  void advance() {
    c_ = reader_.next();
    if (c_ == TextReader::read_failed) failed_ = true;
  }
  TextReader& reader_;
  int c_;
  bool failed_ = false;
};

}  // namespace

BrokenTime broken_time(Stamp s) {
  BrokenTime t;
  t.year = int16_t(1980 + (s.date >> 9));
  t.month = int8_t(((s.date >> 5) & 15) - 1);
  t.day = int8_t((s.date & 31) - 1);
  t.seconds = uint32_t((s.time >> 11) * 3600 + ((s.time >> 5) & 63) * 60 + (s.time & 31) * 2);
  return t;
}

Stamp stamp_of(const BrokenTime& t) {
  if (t.year > 2099)
    return Stamp{uint16_t((119 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (43 << 5) | 29)};
  if (t.year < 1980) return Stamp{uint16_t((1 << 5) | 1), 0};
  uint32_t h = t.seconds / 3600, m = t.seconds / 60 % 60, s = t.seconds % 60;
  return Stamp{uint16_t(((t.year - 1980) << 9) | ((t.month + 1) << 5) | (t.day + 1)),
               uint16_t((h << 11) | (m << 5) | (s / 2))};
}

void add_seconds(BrokenTime& t, int32_t seconds) {
  seconds -= seconds % 2;
  int64_t s = int64_t(t.seconds) + seconds;
  int32_t forward = 0, back = 0;
  while (s >= seconds_per_day) s -= seconds_per_day, ++forward;
  while (s < 0) s += seconds_per_day, ++back;
  t.seconds = uint32_t(s);
  // Offsets in use stay below five days, so one step of one month is enough either way.
  if (forward > 0) {
    t.day = int8_t(t.day + forward);
    if (t.day >= month_length(t.month, t.year)) {
      t.day = int8_t(t.day - month_length(t.month, t.year));
      if (++t.month == 12) t.month = 0, ++t.year;
    }
  }
  if (back > 0) {
    t.day = int8_t(t.day - back);
    if (t.day < 0) {
      if (--t.month < 0) t.month = 11, --t.year;
      t.day = int8_t(t.day + month_length(t.month, t.year));
    }
  }
}

TzValue parse_tz(std::string_view value) {
  if (value.size() < 3) return {TzStatus::too_short, 0};
  size_t i = 3;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int32_t hours = 0;
  for (int digits = 0; digits < 2 && i < value.size() && value[i] >= '0' && value[i] <= '9';
       ++digits)
    hours = hours * 10 + (value[i++] - '0');
  int32_t offset = hours * 3600;
  return {TzStatus::offset, negative ? -offset : offset};
}

TzRead read_tz_line(TextReader& reader, bool for_restore, TzLine& line) {
  int c = reader.next();
  while (is_line_end(c)) c = reader.next();
  if (c == TextReader::read_failed) return TzRead::read_failed;
  if (c == TextReader::end_of_file) return TzRead::end_of_file;
  LineParser p(reader, c);
  // Once the offset is read the line's meaning is complete, so a last line without its line
  // end is accepted.
  bool ok = p.moment(for_restore, line.from) && p.blanks() && p.moment(for_restore, line.to) &&
            p.blanks() && p.offset(line.offset) && p.skip_rest();
  if (p.failed_read()) return TzRead::read_failed;
  return ok ? TzRead::line : TzRead::data_error;
}

TzLookup find_store_offset(TextReader& reader, Stamp local) {
  for (;;) {
    TzLine line;
    TzRead r = read_tz_line(reader, false, line);
    if (r != TzRead::line) return {r, 0};
    if (line.from.key() <= local.key() && local.key() <= line.to.key()) return {r, line.offset};
  }
}

TzLookup find_restore_offset(TextReader& reader, const BrokenTime& universal) {
  int64_t u = order_key(universal);
  for (;;) {
    TzLine line;
    TzRead r = read_tz_line(reader, true, line);
    if (r != TzRead::line) return {r, 0};
    BrokenTime from = broken_time(line.from), to = broken_time(line.to);
    add_seconds(from, line.offset);
    add_seconds(to, line.offset);
    if (order_key(from) <= u && u <= order_key(to)) return {r, line.offset};
  }
}

}  // namespace kez
