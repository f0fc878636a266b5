// Clock and date: one field of the DOS date or time as the result value, the date and time as
// text, and TIMEWAIT. Every field is read with a DOS call of its own.
#include "dos/api/console.h"
#include "qx/commands.h"
#include "qx/text.h"

namespace qx {

namespace {

constexpr uint16_t default_wait_seconds = 3;

// Year 2000 on: year - 2000; before: year - 2000 + 100.
uint8_t two_digit_year() {
  const uint16_t year = dos::get_date().year;
  return uint8_t(year >= 2000 ? year - 2000 : year - 2000 + 100);
}

uint8_t month() {
  return dos::get_date().month;
}

uint8_t day() {
  return dos::get_date().day;
}

void put_two_digits(Qx& qx, uint8_t v) {
  qx.put(uint8_t('0' + v / 10 % 10));
  qx.put(uint8_t('0' + v % 10));
}

// The month as one hexadecimal digit: 1 to 9, A to C.
void put_month_digit(Qx& qx) {
  qx.put(uint8_t(upper_hex_digits[month() & 0x0F]));
}

void put_date(Qx& qx) {
  put_two_digits(qx, two_digit_year());
  qx.put('/');
  put_two_digits(qx, month());
  qx.put('/');
  put_two_digits(qx, day());
}

void put_time(Qx& qx) {
  put_two_digits(qx, dos::get_time().hour);
  qx.put(':');
  put_two_digits(qx, dos::get_time().minute);
  qx.put(':');
  put_two_digits(qx, dos::get_time().second);
}

}  // namespace

uint16_t clock_field(Qx&, const Call& call) {
  switch (call.variant) {
    case 0:
      return two_digit_year();
    case 1:
      return month();
    case 2:
      return day();
    case 3:
      return dos::get_date().weekday;
    case 4:
      return dos::get_time().hour;
    case 5:
      return dos::get_time().minute;
    default:
      return dos::get_time().second;
  }
}

uint16_t clock_text(Qx& qx, const Call& call) {
  switch (call.variant) {
    case 0:
      put_date(qx);
      break;
    case 1:
      put_time(qx);
      break;
    case 2:
      put_date(qx);
      qx.put(' ');
      put_time(qx);
      break;
    case 3:  // CLOCKYMD
      qx.put(uint8_t('0' + two_digit_year() % 10));
      put_month_digit(qx);
      put_two_digits(qx, day());
      break;
    default: {  // CLOCKYEARMONTH
      char buffer[17];
      qx.put_text(decimal(two_digit_year(), buffer));
      put_month_digit(qx);
    }
  }
  return 0;
}

// Waits for n changes of the DOS time's seconds, polling 0Bh (which lets DOS notice Ctrl-C; a
// waiting key stays in the buffer) between reads: between n - 1 and n seconds.
uint16_t time_wait(Qx& qx, const Call& call) {
  const uint16_t n = call.no_arguments ? default_wait_seconds : qx.read_number(0xFFFF);
  if (n == 0) return 0;
  uint8_t last = dos::get_time().second;
  for (uint16_t i = 0; i < n; ++i) {
    uint8_t now;
    do {
      (void)dos::key_waiting();
      now = dos::get_time().second;
    } while (now == last);
    last = now;
  }
  return 0;
}

}  // namespace qx
