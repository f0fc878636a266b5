// Names of what a store run writes: the directory-entry name of the header, name.kez and the
// volume names.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kez/format/header_record.h"

namespace kez {

inline constexpr uint8_t max_name_part = 12;

using EntryName = std::array<uint8_t, format::header_name_size>;

// The eight-plus-three form (upper case, blank-padded, no dot) of a name part, or none when the
// name is empty, longer than 12 bytes, has wildcards or does not fit eight-plus-three. Names
// are never truncated: a truncated header name would restore as another file.
std::optional<EntryName> entry_name(std::string_view name_part);

// The DOS short name of a name that does not fit eight-plus-three, made the usual way: upper
// case, blanks and all dots but the last left out, other characters DOS does not allow (and
// each character beyond ASCII) as "_", the base cut to eight characters, the extension after
// the last dot cut to three. A tail above 0 cuts the base further and ends it with "~" and the
// tail, for names that would collide. Answers the length written to out, 0 when nothing is left.
size_t short_name(std::string_view long_name, uint16_t tail, std::span<char, 13> out);

// The two characters that stand for volume v (1 to 250): 01 to 99, then a0 up to p0.
std::array<char, 2> volume_code(uint16_t volume);

// Output path of a store: slot path + name part with ".kez" from its first dot on, with the
// last two characters replaced by the volume code when volume is not 0. Answers the length,
// or 0 when it does not fit out (NUL included).
uint16_t store_output_path(std::string_view slot_path, std::string_view name_part, uint16_t volume,
                           char* out, uint16_t out_size);

}  // namespace kez
