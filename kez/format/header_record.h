// The header record (line number 0), carried three times by every kez file: the new 63-byte
// form encoded as a 7bit line, the old 69-byte form as an 8bit line.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/geometry.h"

namespace kez::format {

enum class HeaderForm : uint8_t { new_form, old_form };

inline constexpr uint8_t header_flag_time_stamp = 0x01;
inline constexpr uint8_t header_flag_time_zone = 0x02;
inline constexpr uint8_t header_flag_file_crc16 = 0x04;
inline constexpr uint8_t header_flag_file_crc32 = 0x08;
inline constexpr uint8_t header_flag_volume_crc16 = 0x10;

inline constexpr size_t header_name_size = 11;
// The leading bytes that identify a header (and that the restore side compares).
inline constexpr size_t header_compare_size = 63;

struct HeaderFields {
  uint8_t volume = 0;  // 0: not divided, else 1 to 250
  uint32_t file_size = 0;
  uint16_t record_size = 0;
  uint16_t lines_per_block = 0;
  uint16_t format_code = 0;
  std::array<uint8_t, header_name_size> name{};  // directory-entry form: 8 + 3, blank-padded
  uint8_t target = 0;
  uint8_t version = 0;  // 0: old format, 1: every other
  uint8_t flags = 0;
  uint16_t time = 0;  // DOS directory format
  uint16_t date = 0;
  int32_t time_zone_offset = 0;  // seconds, 24-bit two's complement in the record
  uint16_t file_crc16 = 0;
  uint32_t file_crc32 = 0;
  uint32_t volume_size = 0;
  uint16_t volume_crc16 = 0;

  bool operator==(const HeaderFields&) const = default;
};

constexpr size_t header_record_size(HeaderForm form) {
  return form == HeaderForm::new_form ? 63 : 69;
}
constexpr Encoding header_encoding(HeaderForm form) {
  return form == HeaderForm::new_form ? Encoding::seven_bit : Encoding::eight_bit;
}

// The fields a store fills in from the block format alone: geometry, format code, version.
void set_block_format(HeaderFields& fields, const Geometry& g);

// Writes the whole record (zero bytes and line check included) into record, which must hold
// header_record_size(form) bytes; returns false otherwise.
bool build_header_record(const HeaderFields& fields, HeaderForm form, std::span<uint8_t> record);

// Reads every field of a record of either form (the fields lie at the same offsets).
HeaderFields parse_header_record(std::span<const uint8_t> record);

}  // namespace kez::format
