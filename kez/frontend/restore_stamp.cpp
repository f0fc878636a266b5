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

}  // namespace kez
