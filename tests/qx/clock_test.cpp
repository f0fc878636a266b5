// QX's clock commands on the virtual clock: each field, the date and time texts, TIMEWAIT.
#include <gtest/gtest.h>

#include "qx_machine.h"

namespace {

using qx_test::QxMachine;

std::unique_ptr<QxMachine> machine_at(vm::DateTime t) {
  auto m = std::make_unique<QxMachine>();
  vm::dos_io(m->machine).set_clock(std::make_unique<vm::VirtualClock>(t));
  return m;
}

struct ClockCase {
  vm::DateTime at;
  const char* tail;
  int code;
  const char* out;
};

TEST(QxClock, FieldsAndTexts) {
  const vm::DateTime december{1996, 12, 5, 9, 5, 7, 0};  // a Thursday
  const vm::DateTime march{2005, 3, 3, 23, 59, 30, 0};
  const ClockCase cases[] = {
      {december, " DSPDATE", 0, "96/12/05"},
      {december, " CLOCKDATE", 0, "96/12/05"},
      {december, " CLOCKYMD", 0, "6C05"},
      {december, " CLOCKYEARMONTH", 0, "96C"},
      {december, " CLOCKYEAR", 96, ""},
      {december, " CLOCKMONTH", 12, ""},
      {december, " CLOCKDAY", 5, ""},
      {december, " CLOCKWEEK", 4, ""},
      {december, " DSPTIME", 0, "09:05:07"},
      {december, " CLOCKHOUR", 9, ""},
      {december, " CLOCKMINUTE", 5, ""},
      {december, " CLOCKSECOND", 7, ""},
      {december, " DSPCLOCK", 0, "96/12/05 09:05:07"},
      {march, " DSPDATE", 0, "05/03/03"},
      {march, " CLOCKYMD", 0, "5303"},
      {march, " CLOCKYEARMONTH", 0, "53"},
      {march, " CLOCKYEAR", 5, ""},
      {march, " TIMEWAIT 0", 0, ""},
  };
  for (const ClockCase& c : cases) {
    auto m = machine_at(c.at);
    qx_test::Run r = m->qx(c.tail);
    EXPECT_EQ(r.code, c.code) << c.tail;
    EXPECT_EQ(r.out, c.out) << c.tail;
  }
}

TEST(QxClock, DateIntoAVariable) {
  auto m = machine_at({1996, 12, 5, 9, 5, 7, 0});
  qx_test::Run r = m->batch({"@ECHO OFF", "QX -nD DSPDATE", "ECHO [%D%]"});
  EXPECT_NE(r.out.find("[96/12/05]"), std::string::npos) << r.out;
}

// TIMEWAIT n waits for n changes of the seconds: between n - 1 and n seconds of the machine's
// clock, and no real time.
TEST(QxClock, TimeWaitOnTheVirtualClock) {
  for (auto [tail, seconds] : {std::pair{" TIMEWAIT", 3}, std::pair{" TIMEWAIT 20", 20}}) {
    auto m = machine_at({2000, 1, 1, 12, 0, 0, 0});
    vm::Clock& clock = vm::dos_io(m->machine).clock();
    int64_t start = clock.peek();
    EXPECT_EQ(m->qx(tail).code, 0);
    int64_t waited = clock.peek() - start;
    EXPECT_GE(waited, (seconds - 1) * int64_t(1000000)) << tail;
    EXPECT_LE(waited, (seconds + 1) * int64_t(1000000)) << tail;
  }
  auto m = machine_at({2000, 1, 1, 12, 0, 0, 0});
  qx_test::Run r = m->qx(" TIMEWAIT 65536");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, qx_test::error_text(qx::Message::number_too_large));
}

}  // namespace
