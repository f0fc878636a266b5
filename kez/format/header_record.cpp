/*
 * Turns header fields into a line record and back, with writer and reader sharing one table of
 * byte offsets. Fields that follow from the block format are set separately, before building. Both
 * forms keep every field within the first 46 bytes, so parsing needs no form argument.
 */
#include "kez/format/header_record.h"

#include <algorithm>

#include "kez/format/crc.h"

namespace kez::format {
namespace {

namespace offset {
constexpr size_t volume = 1, file_size = 2, record_size = 6, lines_per_block = 8, format_code = 10,
                 name = 12, target = 24, version = 25, flags = 26, time = 27, date = 29,
                 time_zone = 31, file_crc16 = 34, file_crc32 = 36, volume_size = 40,
                 volume_crc16 = 44;
}

}  // namespace

void set_block_format(HeaderFields& fields, const Geometry& g) {
  fields.record_size = g.record_size;
  fields.lines_per_block = g.lines_per_block;
  fields.format_code = g.format_code;
  // The old format has the record size, line count and format code of 8bit, so of these four
  // fields only the version tells them apart.
  fields.version = g.format == BlockFormat::old ? 0 : 1;
}

bool build_header_record(const HeaderFields& f, HeaderForm form, std::span<uint8_t> record) {
  const size_t size = header_record_size(form);
  if (record.size() < size) return false;
  uint8_t* r = record.data();
  // Byte 0 (the line number), byte 23 and the bytes from 46 up to the line check have no field and
  // get their zeros here.
  std::fill_n(r, size, uint8_t(0));
  r[offset::volume] = f.volume;
  put_le32(r + offset::file_size, f.file_size);
  put_le16(r + offset::record_size, f.record_size);
  put_le16(r + offset::lines_per_block, f.lines_per_block);
  put_le16(r + offset::format_code, f.format_code);
  std::copy(f.name.begin(), f.name.end(), r + offset::name);
  r[offset::target] = f.target;
  r[offset::version] = f.version;
  r[offset::flags] = f.flags;
  put_le16(r + offset::time, f.time);
  put_le16(r + offset::date, f.date);
  uint32_t zone = uint32_t(f.time_zone_offset);
  for (size_t i = 0; i < 3; ++i) r[offset::time_zone + i] = uint8_t(zone >> (8 * i));
  put_crc16(r + offset::file_crc16, f.file_crc16);
  put_le32(r + offset::file_crc32, f.file_crc32);
  put_le32(r + offset::volume_size, f.volume_size);
  put_crc16(r + offset::volume_crc16, f.volume_crc16);
  // Comes last because it covers every byte before it; in the 63-byte form it lands at 61.
  put_crc16(r + size - 2, crc16({r, size - 2}));
  return true;
}

HeaderFields parse_header_record(std::span<const uint8_t> record) {
  HeaderFields f;
  // A short record yields the default fields. Neither line number nor line check is examined here.
  if (record.size() < header_record_size(HeaderForm::new_form)) return f;
  const uint8_t* r = record.data();
  f.volume = r[offset::volume];
  f.file_size = get_le32(r + offset::file_size);
  f.record_size = get_le16(r + offset::record_size);
  f.lines_per_block = get_le16(r + offset::lines_per_block);
  f.format_code = get_le16(r + offset::format_code);
  std::copy_n(r + offset::name, header_name_size, f.name.begin());
  f.target = r[offset::target];
  f.version = r[offset::version];
  f.flags = r[offset::flags];
  f.time = get_le16(r + offset::time);
  f.date = get_le16(r + offset::date);
  // For example B0 B9 FF reads as 0xFFB9B0, and the sign extension below makes it -18000.
  uint32_t zone = uint32_t(r[offset::time_zone]) | (uint32_t(r[offset::time_zone + 1]) << 8) |
                  (uint32_t(r[offset::time_zone + 2]) << 16);
  // Sign-extend the 24-bit value.
  f.time_zone_offset = int32_t(zone ^ 0x800000u) - 0x800000;
  f.file_crc16 = get_crc16(r + offset::file_crc16);
  f.file_crc32 = get_le32(r + offset::file_crc32);
  f.volume_size = get_le32(r + offset::volume_size);
  f.volume_crc16 = get_crc16(r + offset::volume_crc16);
  return f;
}

}  // namespace kez::format
