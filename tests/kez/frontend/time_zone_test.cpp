#include "kez/frontend/time_zone.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "memory_file.h"

namespace kez {
namespace {

using kez_frontend_test::MemoryFile;

Stamp stamp(int y, int mo, int d, int h, int mi, int s) {
  return Stamp{uint16_t(((y - 1980) << 9) | (mo << 5) | d),
               uint16_t((h << 11) | (mi << 5) | (s / 2))};
}

std::string show(Stamp s) {
  BrokenTime t = broken_time(s);
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02u:%02u:%02u", t.year, t.month + 1, t.day + 1,
           t.seconds / 3600, t.seconds / 60 % 60, t.seconds % 60);
  return buf;
}

std::string shifted(Stamp s, int32_t seconds) {
  BrokenTime t = broken_time(s);
  add_seconds(t, seconds);
  return show(stamp_of(t));
}

TEST(KezTimeZone, TzForms) {
  struct Case {
    std::string_view value;
    TzStatus status;
    int32_t offset;
  };
  for (Case c : {Case{"JST-9", TzStatus::offset, -32400},
                 {"EST5EDT", TzStatus::offset, 18000},
                 {"GMT", TzStatus::offset, 0},
                 {"ABC+12X", TzStatus::offset, 43200},
                 {"ABC123", TzStatus::offset, 43200},
                 {"XYZ-", TzStatus::offset, 0},
                 {"JS", TzStatus::too_short, 0},
                 {"", TzStatus::too_short, 0}}) {
    TzValue v = parse_tz(c.value);
    EXPECT_EQ(v.status, c.status) << c.value;
    EXPECT_EQ(v.offset, c.offset) << c.value;
  }
}

TEST(KezTimeZone, DateArithmetic) {
  EXPECT_EQ(shifted(stamp(1992, 2, 28, 20, 0, 0), 6 * 3600), "1992-02-29 02:00:00");
  EXPECT_EQ(shifted(stamp(1993, 2, 28, 20, 0, 0), 6 * 3600), "1993-03-01 02:00:00");
  EXPECT_EQ(shifted(stamp(1990, 1, 1, 3, 0, 0), -4 * 3600), "1989-12-31 23:00:00");
  EXPECT_EQ(shifted(stamp(1990, 3, 1, 3, 0, 0), -4 * 3600), "1990-02-28 23:00:00");
  EXPECT_EQ(shifted(stamp(1990, 6, 1, 0, 0, 0), 3), "1990-06-01 00:00:02");
  EXPECT_EQ(shifted(stamp(1990, 6, 1, 0, 0, 4), -3), "1990-06-01 00:00:02");
  // JST-9 stored, EST5EDT restored: universal = local + offset, local = universal - offset.
  BrokenTime t = broken_time(stamp(1990, 6, 1, 9, 0, 0));
  add_seconds(t, -32400);
  add_seconds(t, -18000);
  EXPECT_EQ(show(stamp_of(t)), "1990-05-31 19:00:00");
  EXPECT_EQ(shifted(stamp(2099, 12, 31, 23, 0, 0), 7200), "2099-12-31 23:43:58");
  EXPECT_EQ(shifted(stamp(1980, 1, 1, 1, 0, 0), -7200), "1980-01-01 00:00:00");
}

struct Lookup {
  TzRead status;
  int32_t offset;
};

Lookup store_lookup(const std::string& file, Stamp s) {
  MemoryFile source(file);
  auto reader = std::make_unique<TextReader>();
  reader->start(source);
  TzLookup r = find_store_offset(*reader, s);
  return {r.status, r.offset};
}

TEST(KezTimeZone, TzFileForStoring) {
  const std::string file =
      "\r\n1990-04-01-02:00:00 1990-09-30-01:59:59 -10:00:00 summer\r\n\r\n"
      "1990-01-01-00:00:00\t1990-12-31-23:59:59  -09:00:00\n";
  Lookup summer = store_lookup(file, stamp(1990, 6, 1, 12, 0, 0));
  EXPECT_EQ(summer.status, TzRead::line);
  EXPECT_EQ(summer.offset, -36000);
  EXPECT_EQ(store_lookup(file, stamp(1990, 11, 1, 12, 0, 0)).offset, -32400);
  EXPECT_EQ(store_lookup(file, stamp(1991, 1, 1, 0, 0, 0)).status, TzRead::end_of_file);
  // The range ends are in 2-second steps: 01:59:59 counts as 01:59:58.
  EXPECT_EQ(store_lookup(file, stamp(1990, 9, 30, 1, 59, 58)).offset, -36000);
  EXPECT_EQ(
      store_lookup("1990-00-00-00:00:00 1990-12-31-23:59:59 +99:99:99", stamp(1990, 3, 1, 0, 0, 0))
          .offset,
      (99 * 60 + 99) * 60 + 99);
  for (std::string bad : {"1979-01-01-00:00:00 1990-12-31-23:59:59 +01:00:00\n",
                          "1990-13-01-00:00:00 1990-12-31-23:59:59 +01:00:00\n",
                          "1990-01-01-24:00:00 1990-12-31-23:59:59 +01:00:00\n",
                          "1990-01-01 00:00:00 1990-12-31-23:59:59 +01:00:00\n",
                          "1990-01-01-00:00:00 1990-12-31-23:59:59 +1:00:00\n",
                          "1990-01-01-00:00:001990-12-31-23:59:59 +01:00:00\n",
                          "1990-01-01-00:00:00 1990-12-31-23:59:59\n",
                          "1990-01-01-00:00:00 1990-12-31-23:5", " 1990-01-01-00:00:00"})
    EXPECT_EQ(store_lookup(bad, stamp(1990, 6, 1, 0, 0, 0)).status, TzRead::data_error) << bad;
}

TEST(KezTimeZone, TzFileForRestoring) {
  MemoryFile source("1990-00-01-00:00:00 1990-12-31-23:59:59 +01:00:00\n");
  auto reader = std::make_unique<TextReader>();
  reader->start(source);
  EXPECT_EQ(find_restore_offset(*reader, broken_time(stamp(1990, 6, 1, 0, 0, 0))).status,
            TzRead::data_error);
  MemoryFile ok("1990-06-01-00:00:00 1990-06-30-23:59:59 -09:00:00\n");
  reader->start(ok);
  // Local 06-01 00:00 at -9 h is universal 05-31 15:00.
  TzLookup hit = find_restore_offset(*reader, broken_time(stamp(1990, 5, 31, 15, 0, 0)));
  EXPECT_EQ(hit.status, TzRead::line);
  EXPECT_EQ(hit.offset, -32400);
  reader->start(ok);
  EXPECT_EQ(find_restore_offset(*reader, broken_time(stamp(1990, 5, 31, 14, 59, 58))).status,
            TzRead::end_of_file);
}

}  // namespace
}  // namespace kez
