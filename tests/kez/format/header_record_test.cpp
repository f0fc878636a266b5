/*
 * Builds header records in the new and the old form from one set of sample fields and checks them
 * against bytes written out by hand. The same fields are then the expected value when a record is
 * parsed back, directly or after a trip through an encoded text line, so a field lost in either
 * direction shows up. A separate test covers the version, the sign of the time zone and a buffer
 * one byte too short.
 */
#include "kez/format/header_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace kez::format {
namespace {

HeaderFields sample_fields() {
  HeaderFields f;
  f.volume = 2;
  f.file_size = 0x00012345;
  set_block_format(f, geometry(BlockFormat::shift_jis));
  const char name[] = "TEST    BIN";
  // The array holds eleven characters and the closing NUL, so header_name_size can be at most
  // twelve here.
  std::copy(name, name + header_name_size, f.name.begin());
  f.target = 0x30;
  f.flags = 0x1F;
  f.time = 0x6A21;
  f.date = 0x2B9C;
  f.time_zone_offset = -32400;
  f.file_crc16 = 0xD64E;
  f.file_crc32 = 0xCBF43926;
  f.volume_size = 0x1000;
  f.volume_crc16 = 0xAEB5;
  return f;
}

TEST(HeaderRecord, FieldsAtTheirOffsetsInBothForms) {
  for (HeaderForm form : {HeaderForm::new_form, HeaderForm::old_form}) {
    const size_t size = header_record_size(form);
    std::vector<uint8_t> r(size);
    ASSERT_TRUE(build_header_record(sample_fields(), form, r));
    // Values wider than a byte stand low byte first, except the two CRC16s: 0xD64E is D6 4E at
    // byte 34. The zone -32400 is 0xFF8170 in 24 bits, hence 70 81 FF.
    const std::vector<uint8_t> expected_head = {
        0x00, 0x02, 0x45, 0x23, 0x01, 0x00, 73,   0x00, 72,   0x00, 0x10, 0x0F,
        'T',  'E',  'S',  'T',  ' ',  ' ',  ' ',  ' ',  'B',  'I',  'N',  0x00,
        0x30, 0x01, 0x1F, 0x21, 0x6A, 0x9C, 0x2B, 0x70, 0x81, 0xFF, 0xD6, 0x4E,
        0x26, 0x39, 0xF4, 0xCB, 0x00, 0x10, 0x00, 0x00, 0xAE, 0xB5};
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 46), expected_head);
    // The last two bytes are left out because they hold the check value that check_line tests.
    EXPECT_TRUE(std::all_of(r.begin() + 46, r.end() - 2, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(check_line(r));
    EXPECT_EQ(parse_header_record(r), sample_fields());
  }
}

TEST(HeaderRecord, EncodedAsSevenBitOrEightBitLine) {
  for (HeaderForm form : {HeaderForm::new_form, HeaderForm::old_form}) {
    std::vector<uint8_t> r(header_record_size(form));
    ASSERT_TRUE(build_header_record(sample_fields(), form, r));
    std::vector<uint8_t> text = test::encode(header_encoding(form), r);
    EXPECT_EQ(text[0], form == HeaderForm::new_form ? '!' : '#');
    test::Decoded d = test::decode_text(header_encoding(form), text);
    ASSERT_TRUE(d.result.accepted());
    EXPECT_EQ(parse_header_record({d.record.data(), r.size()}), sample_fields());
  }
}

TEST(HeaderRecord, VersionAndTimeZoneSign) {
  HeaderFields f;
  set_block_format(f, geometry(BlockFormat::old));
  EXPECT_EQ(f.version, 0);
  EXPECT_EQ(f.format_code, 0x0808);
  set_block_format(f, geometry(BlockFormat::eight_bit));
  EXPECT_EQ(f.version, 1);
  // The last two zones are the limits of a signed 24-bit number, so parsing has to extend the sign
  // from the third byte.
  for (int32_t zone : {0, 1, -1, 32400, -36000, 0x7FFFFF, -0x800000}) {
    f.time_zone_offset = zone;
    std::vector<uint8_t> r(63);
    build_header_record(f, HeaderForm::new_form, r);
    EXPECT_EQ(parse_header_record(r).time_zone_offset, zone);
  }
  std::vector<uint8_t> too_small(62);
  EXPECT_FALSE(build_header_record(f, HeaderForm::new_form, too_small));
}

}  // namespace
}  // namespace kez::format
