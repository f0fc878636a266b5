/*
 * Checks how the 11-byte name, the target code and the time fields of a header become file names,
 * a slot number and local stamps. header_name builds the field that safe_name turns into a
 * RestoreName, from which the numbered, partial and device-safe forms are derived. The tests share
 * no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "kez/frontend/restore_naming.h"
#include "kez/frontend/restore_stamp.h"

namespace {

using kez::safe_name;

std::array<uint8_t, 11> header_name(std::string s) {
  std::array<uint8_t, 11> n;
  // Reads eleven characters whatever the length of s, so shorter names must come padded with
  // blanks.
  for (size_t i = 0; i < 11; ++i) n[i] = uint8_t(s[i]);
  return n;
}

TEST(RestoreNaming, SafeNames) {
  struct Case {
    std::string header;
    std::string dos;
  };
  // Literals are split after a hex escape when the next character is a hex digit, which would
  // otherwise be read as part of the escape.
  const Case cases[] = {
      {"README  TXT", "README.TXT"},
      {"CON        ", "CON"},
      {"DATA    TX*", "DATA.TX_"},
      {"A:B        ", "A_B"},
      {" X      BIN", "_.BIN"},
      {"MAKEFILE   ", "MAKEFILE"},
      {"A B     C D", "A.C"},  // a blank ends its part
      {"..\\X/Y  \x01\x7F\xFF", "___X_Y.___"},
      {"\x88\x9F"
       "ABCDE\x81"
       "TX ",
       "\x88\x9F"
       "ABCDE_.TX"},  // a lead byte last in its part
      {"\x88\x5C"
       "ABCDEF"
       "\x81\x40"
       "Z",
       "__ABCDEF.\x81\x40Z"},  // a bad trail byte
      {"\xEA\x40\xEB     \x80\xA0\xA1", "\xEA\x40_.__\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(std::string(safe_name(header_name(c.header), false).text()), c.dos);
  }
  EXPECT_EQ(std::string(safe_name(header_name("README  TXT"), true).text()), "readme.txt");
}

TEST(RestoreNaming, NameForms) {
  kez::RestoreName n = safe_name(header_name("README  TXT"), false);
  EXPECT_EQ(std::string(kez::numbered_name(n, 7).text()), "README.007");
  EXPECT_EQ(std::string(kez::partial_name(n, 42).text()), "README.#42");
  EXPECT_EQ(std::string(kez::device_safe(safe_name(header_name("AUX12345   "), false)).text()),
            "_AUX1234");
  EXPECT_EQ(kez::numbered_extension("123"), 123);
  EXPECT_EQ(kez::numbered_extension("12a"), -1);
  EXPECT_EQ(kez::partial_extension("#07"), 7);
  EXPECT_EQ(kez::partial_extension("007"), -1);
  // Eight name characters, a dot and three of extension fill all twelve bytes with no room for a
  // terminator, so the returned value has to bound the string.
  char shown[12];
  EXPECT_EQ(std::string(shown, kez::display_header_name(header_name("TEST    BIN"), shown)),
            "test.bin");
}

TEST(RestoreNaming, SlotOfATargetCode) {
  // The pairs sit at the edges of the ranges: up to 0x4F the high four bits are the slot, 0x50 to
  // 0xFE share slot 5, and 0xFF has slot 6.
  const std::pair<uint8_t, uint8_t> cases[] = {{0x00, 0}, {0x0F, 0}, {0x10, 1},
                                               {0x2A, 2}, {0x30, 3}, {0x4F, 4},
                                               {0x50, 5}, {0xFE, 5}, {0xFF, 6}};
  for (auto [code, slot] : cases) EXPECT_EQ(kez::restore_slot(code), slot) << int(code);
}

TEST(RestoreStamp, ConvertsBetweenZones) {
  kez::format::HeaderFields f;
  f.flags = kez::format::header_flag_time_stamp | kez::format::header_flag_time_zone;
  f.date = uint16_t((10 << 9) | (6 << 5) | 1);  // 1990-06-01
  f.time = uint16_t(9 << 11);                   // 09:00:00
  f.time_zone_offset = -32400;                  // JST-9
  auto universal = kez::header_universal_time(f);
  ASSERT_TRUE(universal);
  // 09:00 plus -32400 seconds is 00:00 universal; 18000 seconds less is 19:00 the day before, so
  // the date must step back from June into May.
  kez::Stamp local = kez::local_stamp_of(*universal, 18000);  // EST5EDT
  EXPECT_EQ(local.date, uint16_t((10 << 9) | (5 << 5) | 31));
  EXPECT_EQ(local.time, uint16_t(19 << 11));
  f.flags = kez::format::header_flag_time_stamp;  // no zone: unchanged
  EXPECT_FALSE(kez::header_universal_time(f));
}

}  // namespace
