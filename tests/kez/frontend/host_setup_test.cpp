// What the host command prepares: time-zone lines from the host's database, the command line.
#include "host/kez/host_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kez/frontend/time_zone.h"
#include "memory_file.h"

namespace {

using kez_frontend_test::MemoryFile;

kez::Stamp stamp(int y, int mo, int d, int h) {
  return kez::Stamp{uint16_t(((y - 1980) << 9) | (mo << 5) | d), uint16_t(h << 11)};
}

TEST(KezHostSetup, ZoneLinesAreATzFileTheConverterReads) {
  EXPECT_EQ(kez_host::zone_tz_lines("UTC"),
            "1980-01-01-00:00:00 2099-12-31-23:59:59 +00:00:00\r\n");
  std::string berlin = kez_host::zone_tz_lines("Europe/Berlin");
  EXPECT_NE(berlin.find("1990-03-25-03:00:00 1990-09-30-02:59:59 -02:00:00\r\n"),
            std::string::npos);
  MemoryFile file(berlin);
  auto reader = std::make_unique<kez::TextReader>();
  struct Case {
    kez::Stamp local;
    int32_t offset;
  };
  for (Case c : {Case{stamp(1990, 7, 1, 12), -7200}, Case{stamp(1990, 12, 1, 12), -3600},
                 Case{stamp(2099, 12, 31, 23), -3600}, Case{stamp(1980, 1, 1, 0), -3600}}) {
    reader->start(file);
    kez::TzLookup found = kez::find_store_offset(*reader, c.local);
    EXPECT_EQ(found.status, kez::TzRead::line);
    EXPECT_EQ(found.offset, c.offset);
  }
}

TEST(KezHostSetup, TzValuesAndCommandLines) {
  EXPECT_TRUE(kez_host::names_host_zone("Asia/Tokyo"));
  EXPECT_TRUE(kez_host::names_host_zone("Japan"));
  EXPECT_TRUE(kez_host::names_host_zone(":UTC"));
  EXPECT_FALSE(kez_host::names_host_zone("JST-9"));
  EXPECT_FALSE(kez_host::names_host_zone("EST5EDT"));
  EXPECT_FALSE(kez_host::names_host_zone("XYZ"));
  kez_host::CommandLine shortline = kez_host::command_line({"a.bin", "-s"});
  EXPECT_EQ(shortline.tail, " a.bin -s");
  EXPECT_FALSE(shortline.cmdline);
  std::vector<std::string> many(30, "file.bin");
  many.push_back("-s");
  kez_host::CommandLine longline = kez_host::command_line(many);
  EXPECT_EQ(longline.tail.size(), 126u);
  ASSERT_TRUE(longline.cmdline);
  EXPECT_TRUE(longline.cmdline->starts_with("kez file.bin file.bin"));
  EXPECT_TRUE(longline.cmdline->ends_with(" -s"));
}

}  // namespace
