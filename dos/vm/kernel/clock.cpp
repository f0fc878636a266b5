#include "dos/vm/kernel/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace vm {

namespace {

constexpr int64_t micros_per_second = 1000000;
constexpr int64_t micros_per_day = 86400 * micros_per_second;

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

const int64_t epoch_days = days_from_civil(1980, 1, 1);

}  // namespace

int64_t micros_of(const DateTime& t) {
  int64_t days = days_from_civil(t.year, t.month, t.day) - epoch_days;
  int64_t seconds = int64_t(t.hour) * 3600 + t.minute * 60 + t.second;
  return days * micros_per_day + seconds * micros_per_second + int64_t(t.hundredths) * 10000;
}

DateTime date_time_of(int64_t micros) {
  if (micros < 0) micros = 0;
  int64_t days = micros / micros_per_day;
  int64_t rest = micros % micros_per_day;
  int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days + epoch_days, y, m, d);
  DateTime t;
  t.year = uint16_t(y);
  t.month = uint8_t(m);
  t.day = uint8_t(d);
  int64_t seconds = rest / micros_per_second;
  t.hour = uint8_t(seconds / 3600);
  t.minute = uint8_t(seconds / 60 % 60);
  t.second = uint8_t(seconds % 60);
  t.hundredths = uint8_t(rest % micros_per_second / 10000);
  return t;
}

uint8_t weekday_of(const DateTime& t) {
  int64_t days = days_from_civil(t.year, t.month, t.day);  // 1970-01-01 was a Thursday
  return uint8_t(((days % 7) + 7 + 4) % 7);
}

bool valid_date(uint16_t year, uint8_t month, uint8_t day) {
  static constexpr uint8_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Rounded up to the next tick, so that a time that was set reads back as that time.
uint32_t ticks_of_day(int64_t micros) {
  int64_t of_day = micros % micros_per_day;
  constexpr int64_t micros_per_65536_ticks = 65536 * micros_per_second;
  int64_t ticks = (of_day * 1193180 + micros_per_65536_ticks - 1) / micros_per_65536_ticks;
  return uint32_t(std::min<int64_t>(ticks, ticks_per_day - 1));
}

int64_t micros_of_ticks(uint32_t ticks) {
  return int64_t(ticks) * 65536 * micros_per_second / 1193180;
}

int64_t HostClock::peek() const {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  if (now.tv_sec != converted_second_) {
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    DateTime t{uint16_t(local.tm_year + 1900),
               uint8_t(local.tm_mon + 1),
               uint8_t(local.tm_mday),
               uint8_t(local.tm_hour),
               uint8_t(local.tm_min),
               uint8_t(local.tm_sec),
               0};
    converted_second_ = now.tv_sec;
    converted_micros_ = micros_of(t);
  }
  return converted_micros_ + now.tv_usec + offset_;
}

void HostClock::set(int64_t micros) {
  offset_ += micros - peek();
}

void HostClock::wait_until(int64_t micros) {
  int64_t left = micros - peek();
  if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
}

}  // namespace vm
