// The machine's clock: the host's local time, or a virtual clock that stands still while programs
// work and moves on only as they wait: one timer tick at each read of the time and at each check
// for a key that finds none, and on to the moment a held-back key is due when a program waits
// for it. So a time-out takes no real time and gives the same result in every run. Setting the
// date or time (2Bh, 2Dh) moves the machine's clock only, never the host's.
#pragma once
#include <cstdint>

namespace vm {

struct DateTime {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  bool operator==(const DateTime&) const = default;
};

// Local time as microseconds since 1980-01-01 00:00.
int64_t micros_of(const DateTime& t);
DateTime date_time_of(int64_t micros);
uint8_t weekday_of(const DateTime& t);  // 0 = Sunday
bool valid_date(uint16_t year, uint8_t month, uint8_t day);

// BIOS timer ticks (1193180 / 65536 a second) since midnight, and back.
uint32_t ticks_of_day(int64_t micros);
int64_t micros_of_ticks(uint32_t ticks);
inline constexpr uint32_t ticks_per_day = 0x1800B0;

class Clock {
 public:
  virtual ~Clock() = default;
  // Reading the time: a virtual clock moves on by its step.
  virtual int64_t read() = 0;
  // The time without moving a virtual clock (the date, which DOS keeps itself).
  virtual int64_t peek() const = 0;
  virtual void set(int64_t micros) = 0;
  // A poll that found nothing: a virtual clock moves on by its step.
  virtual void tick() {}
  // Waiting for a moment: a virtual clock jumps there, the host's clock sleeps until then.
  virtual void wait_until(int64_t micros) = 0;
  // A short wait (reading a timer counter): a virtual clock moves on by micros.
  virtual void advance(int64_t) {}
  virtual bool is_virtual() const { return false; }
};

class HostClock : public Clock {
 public:
  int64_t read() override { return peek(); }
  int64_t peek() const override;
  void set(int64_t micros) override;
  void wait_until(int64_t micros) override;

 private:
  int64_t offset_ = 0;
  // The local time of the last whole second converted, so that reading the clock (at every
  // DOS call, for the BIOS tick count) costs no time-zone conversion within a second.
  mutable int64_t converted_second_ = -1;
  mutable int64_t converted_micros_ = 0;
};

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(DateTime start = {2000, 1, 1, 12, 0, 0, 0}, int64_t step_micros = 54925)
      : now_(micros_of(start)), step_(step_micros) {}
  int64_t read() override {
    int64_t t = now_;
    now_ += step_;
    return t;
  }
  int64_t peek() const override { return now_; }
  void set(int64_t micros) override { now_ = micros; }
  void tick() override { now_ += step_; }
  void wait_until(int64_t micros) override {
    if (micros > now_) now_ = micros;
  }
  bool is_virtual() const override { return true; }
  void advance(int64_t micros) override { now_ += micros; }

 private:
  int64_t now_;
  int64_t step_;
};

}  // namespace vm
