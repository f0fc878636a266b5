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

// Whether a header's stamp names a moment the file system can keep: a month 1-12, a day that
// month has, hours 0-23, minutes and seconds 0-59 (years are 1980-2107 by the form). A header
// date of 0 or FFFFh does not: a restore treats such a header as one without a time stamp,
// so the restored file keeps the time it was written, as a file without a stored stamp does,
// rather than get a date in 1979 or 2108.
bool is_valid_stamp(Stamp stamp);

// Universal time in the local time of a zone with that offset, as a file-system stamp.
Stamp local_stamp_of(BrokenTime universal, int32_t local_offset);

}  // namespace kez
