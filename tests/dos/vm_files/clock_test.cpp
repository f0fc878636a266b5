// The DOS date and time and the BIOS time of day on a virtual clock that moves on as it is
// read, so that waiting for seconds takes no real time.
#include <gtest/gtest.h>

#include "dos/api/console.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using Clock = IoTest;

TEST_F(Clock, DateAndTimeFromTheVirtualClock) {
  io().set_clock(std::make_unique<vm::VirtualClock>(vm::DateTime{2024, 2, 29, 23, 59, 58, 0}));
  run([](Body&) {
    dos::Date d = dos::get_date();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
    EXPECT_EQ(d.weekday, 4);  // a Thursday
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.minute, 59);
    EXPECT_EQ(t.second, 58);
    // Waiting two seconds by polling: the clock moves on with each read, and the date follows.
    uint8_t start = dos::get_time().second;
    int polls = 0;
    while (dos::get_time().second == start || dos::get_time().second != 0) ++polls;
    EXPECT_GT(polls, 5);
    EXPECT_EQ(dos::get_date().day, 1);
    EXPECT_EQ(dos::get_date().month, 3);
    return 0;
  });
}

// A wait for a key with a time-out, as a batch utility polls: no key comes, the time runs out
// on the virtual clock, and the program is not taken for one waiting for ever.
TEST_F(Clock, ATimeOutWithoutKeysEnds) {
  vm::RunResult result = run([](Body&) {
    uint8_t last = dos::get_time().second;
    for (int seconds_left = 5; seconds_left > 0;) {
      if (dos::key_waiting()) return 0;
      uint8_t now = dos::get_time().second;
      if (now != last) --seconds_left;
      last = now;
    }
    return 254;
  });
  EXPECT_EQ(result.code, 254);
  EXPECT_EQ(diagnostics, "");
}

TEST_F(Clock, SettingTheDateAndTime) {
  run([](Body&) {
    EXPECT_TRUE(dos::set_date(dos::Date{2023, 12, 31, 0}).ok());
    EXPECT_FALSE(dos::set_date(dos::Date{2023, 2, 29, 0}).ok());
    EXPECT_FALSE(dos::set_date(dos::Date{1979, 1, 1, 0}).ok());
    EXPECT_TRUE(dos::set_time(dos::Time{8, 30, 0, 0}).ok());
    EXPECT_FALSE(dos::set_time(dos::Time{24, 0, 0, 0}).ok());
    EXPECT_FALSE(dos::set_time(dos::Time{1, 60, 0, 0}).ok());
    dos::Date d = dos::get_date();
    EXPECT_EQ(d.year, 2023);
    EXPECT_EQ(d.day, 31);
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
    dos::BiosTicks first = dos::bios_ticks();
    dos::BiosTicks second = dos::bios_ticks();
    EXPECT_EQ(second.ticks, first.ticks + 1);  // one tick a read
    EXPECT_NEAR(double(first.ticks), 8.5 * 3600 * 18.2065, 20);
    return 0;
  });
}

TEST_F(Clock, TheHostClockIsLocalTime) {
  io().set_clock(std::make_unique<vm::HostClock>());
  run([](Body&) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    dos::Date d = dos::get_date();
    EXPECT_EQ(d.year, local.tm_year + 1900);
    EXPECT_EQ(d.month, local.tm_mon + 1);
    dos::Time t = dos::get_time();
    EXPECT_NEAR(t.hour * 60 + t.minute, local.tm_hour * 60 + local.tm_min, 1);
    return 0;
  });
}

}  // namespace
}  // namespace vm_files_test
