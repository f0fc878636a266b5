// Time zones: the TZ variable, the tz file, and the date arithmetic between local stamps.
// An offset follows the TZ convention: universal time = local time + offset (seconds).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "kez/frontend/text_reader.h"

namespace kez {

// A file system stamp: DOS date and time words.
struct Stamp {
  uint16_t date = 0;
  uint16_t time = 0;
  // Orders stamps in the file system's 2-second steps.
  constexpr uint32_t key() const { return (uint32_t(date) << 16) | time; }
};

struct BrokenTime {
  uint32_t seconds = 0;  // of the day, 0 to 86,399
  int8_t day = 0;        // of the month, from 0
  int8_t month = 0;      // from 0
  int16_t year = 1980;
};

BrokenTime broken_time(Stamp s);
// Seconds rounded down to an even number; years outside 1980-2099 are clamped.
Stamp stamp_of(const BrokenTime& t);
// Adds a signed number of seconds, first rounded toward zero to an even number.
void add_seconds(BrokenTime& t, int32_t seconds);

enum class TzStatus : uint8_t { absent, offset, too_short };
struct TzValue {
  TzStatus status = TzStatus::absent;
  int32_t offset = 0;
};
// The value of TZ (without "TZ="): three name characters, an optional sign, up to two digits.
TzValue parse_tz(std::string_view value);

struct TzLine {
  Stamp from;
  Stamp to;
  int32_t offset = 0;
};
enum class TzRead : uint8_t { line, end_of_file, data_error, read_failed };
// Reads the next line of a tz file. Months 00 and days 00 are accepted only when storing.
TzRead read_tz_line(TextReader& reader, bool for_restore, TzLine& line);

struct TzLookup {
  TzRead status;  // line: found; end_of_file: no line matched; else the failure
  int32_t offset = 0;
};
// The first line whose range (local time) holds the stamp, reading from where the reader is.
TzLookup find_store_offset(TextReader& reader, Stamp local);
// The first line whose range, turned into universal time by its own offset, holds universal.
TzLookup find_restore_offset(TextReader& reader, const BrokenTime& universal);

}  // namespace kez
