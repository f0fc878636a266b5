// Clock group: the DOS date and time (2Ah to 2Dh) on the machine's clock. The time is read
// through the clock BIOS of the machine's class (INT 1Ah, 1Ch or 96h).
#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"

namespace vm {

namespace {

constexpr int64_t micros_per_day = int64_t(86400) * 1000000;

void get_date(Machine& m, Regs& r) {  // 2Ah
  DateTime t = date_time_of(dos_io(m).clock().peek());
  r.cx = t.year;
  r.dh = t.month;
  r.dl = t.day;
  r.al = weekday_of(t);
}

void set_date(Machine& m, Regs& r) {  // 2Bh
  Clock& clock = dos_io(m).clock();
  if (!valid_date(r.cx, r.dh, r.dl)) {
    r.al = 0xFF;
    return;
  }
  int64_t time_of_day = clock.peek() % micros_per_day;
  clock.set(micros_of(DateTime{r.cx, r.dh, r.dl, 0, 0, 0, 0}) + time_of_day);
  r.al = 0;
}

void get_time(Machine& m, Regs& r) {  // 2Ch
  DosTime t = m.bios().dos_read_time();
  r.ch = t.hour;
  r.cl = t.minute;
  r.dh = t.second;
  r.dl = t.hundredths;
}

void set_time(Machine& m, Regs& r) {  // 2Dh
  Clock& clock = dos_io(m).clock();
  if (r.ch > 23 || r.cl > 59 || r.dh > 59 || r.dl > 99) {
    r.al = 0xFF;
    return;
  }
  int64_t day_start = clock.peek() / micros_per_day * micros_per_day;
  DateTime t = date_time_of(day_start);
  t.hour = r.ch;
  t.minute = r.cl;
  t.second = r.dh;
  t.hundredths = r.dl;
  clock.set(micros_of(t));
  r.al = 0;
}

constexpr KernelFunction functions[] = {
    {0x2A, KernelFunction::any_al, get_date},
    {0x2B, KernelFunction::any_al, set_date},
    {0x2C, KernelFunction::any_al, get_time},
    {0x2D, KernelFunction::any_al, set_time},
};

}  // namespace

const KernelGroup clock_group{"clock", functions, nullptr};

}  // namespace vm
