#include "kez/frontend/restore_stamp.h"

namespace kez {

std::optional<BrokenTime> header_universal_time(const format::HeaderFields& f) {
  constexpr uint8_t both = format::header_flag_time_stamp | format::header_flag_time_zone;
  if ((f.flags & both) != both || f.date == 0) return std::nullopt;
  BrokenTime t = broken_time(Stamp{f.date, f.time});
  add_seconds(t, f.time_zone_offset);
  return t;
}

Stamp local_stamp_of(BrokenTime universal, int32_t local_offset) {
  add_seconds(universal, -local_offset);
  return stamp_of(universal);
}

bool is_valid_stamp(Stamp stamp) {
  const unsigned year = 1980 + (stamp.date >> 9), month = (stamp.date >> 5) & 15,
                 day = stamp.date & 31;
  const unsigned hours = stamp.time >> 11, minutes = (stamp.time >> 5) & 63,
                 seconds = (stamp.time & 31) * 2;
  constexpr uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  if (month == 2 && day == 29 && year % 4 != 0) return false;
  return hours <= 23 && minutes <= 59 && seconds <= 59;
}

}  // namespace kez
