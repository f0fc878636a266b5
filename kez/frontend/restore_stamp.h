// The time stamp a restored file gets: the header's local stamp turned into the restoring
// machine's local time when the header carries a time zone.
#pragma once
#include <cstdint>
#include <optional>

#include "kez/format/header_record.h"
#include "kez/frontend/time_zone.h"

namespace kez {

// The header's stamp in universal time, or none when it is used unchanged (no stamp, no time
// zone, or a zero date).
std::optional<BrokenTime> header_universal_time(const format::HeaderFields& fields);

// Universal time in the local time of a zone with that offset, as a file-system stamp.
Stamp local_stamp_of(BrokenTime universal, int32_t local_offset);

}  // namespace kez
