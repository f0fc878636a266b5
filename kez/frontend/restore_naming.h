// Names of what a restore run writes: the slot of a kez file, the safe output name made from a
// header name, and the numbered, partial and final forms of that name.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kez/format/header_record.h"

namespace kez {

// The slot (index into SwitchSettings::slots) that admits a target-system code.
uint8_t restore_slot(uint8_t target_code);

// A file name part: up to 8 + "." + 3 bytes, no NUL.
struct RestoreName {
  std::array<char, 12> bytes{};
  uint8_t length = 0;
  uint8_t base_length = 0;  // the name part, before the dot
  std::string_view text() const { return {bytes.data(), length}; }
  std::string_view base() const { return {bytes.data(), base_length}; }
  std::string_view extension() const {
    return length > base_length ? text().substr(base_length + 1u) : std::string_view{};
  }
};

// The safe output name of a header name (8 + 3 bytes, blank-padded). Every byte that could
// reach outside the directory (separators, dots, drive colons) or confuse the system is "_",
// so no header can name a path. lower_case gives the host's lower-case names.
RestoreName safe_name(const std::array<uint8_t, format::header_name_size>& header_name,
                      bool lower_case);

// The name a character device would take: "_" in front, the name part's eighth byte dropped.
RestoreName device_safe(const RestoreName& name);

// name.ddd (number 0 to 999) and name.#dd (0 to 99).
RestoreName numbered_name(const RestoreName& name, uint16_t number);
RestoreName partial_name(const RestoreName& name, uint8_t number);
// The name part of name with another extension (empty: no dot).
RestoreName with_extension(const RestoreName& name, std::string_view extension);

// The number of an extension of three digits, or -1.
int numbered_extension(std::string_view extension);
// The number of an extension "#" and two digits, or -1.
int partial_extension(std::string_view extension);

// The header name as the progress line shows it: lower case, blanks left out, name part, a dot
// and the extension. out needs 12 bytes; answers the length.
size_t display_header_name(const std::array<uint8_t, format::header_name_size>& header_name,
                           char* out);

// slot path + name, NUL-terminated, into out; answers the length or 0 when it does not fit.
size_t join_path(std::string_view directory, std::string_view name, char* out, size_t out_size);

}  // namespace kez
