// Clock group: the DOS date and time (2Ah to 2Dh) and the BIOS time of day (INT 1Ah) that the
// DOS time is read through, on the machine's clock.
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"

namespace vm {

namespace {

constexpr int64_t micros_per_day = int64_t(86400) * 1000000;
constexpr FarPtr bios_tick_count{0x6C, 0x40};
constexpr FarPtr bios_midnight_flag{0x70, 0x40};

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

// 2Ch reads the BIOS ticks, so the time has the ticks' resolution, as on a PC.
void get_time(Machine& m, Regs& r) {
  Regs bios{};
  bios.ah = 0x00;
  m.interrupt(0x1A, bios);
  uint32_t ticks = uint32_t(bios.cx) << 16 | bios.dx;
  int64_t hundredths = micros_of_ticks(ticks) / 10000;
  r.ch = uint8_t(hundredths / 360000);
  r.cl = uint8_t(hundredths / 6000 % 60);
  r.dh = uint8_t(hundredths / 100 % 60);
  r.dl = uint8_t(hundredths % 100);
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

void setup(Machine& m) {
  m.install_kernel_interrupt(0x1A, [&m](Regs& r) {
    DosIo& io = dos_io(m);
    Clock& clock = io.clock();
    if (r.ah == 0x00) {
      int64_t now = clock.read();
      uint32_t ticks = ticks_of_day(now);
      r.cx = uint16_t(ticks >> 16);
      r.dx = uint16_t(ticks);
      r.al = io.take_midnight(now) ? 1 : 0;
      m.memory().write32(bios_tick_count, ticks);
      m.memory().write8(bios_midnight_flag, 0);
    } else if (r.ah == 0x01) {
      int64_t day_start = clock.peek() / micros_per_day * micros_per_day;
      clock.set(day_start + micros_of_ticks(uint32_t(r.cx) << 16 | r.dx));
    }
    return dos::Next::ret();
  });
}

constexpr KernelFunction functions[] = {
    {0x2A, KernelFunction::any_al, get_date},
    {0x2B, KernelFunction::any_al, set_date},
    {0x2C, KernelFunction::any_al, get_time},
    {0x2D, KernelFunction::any_al, set_time},
};

}  // namespace

const KernelGroup clock_group{"clock", functions, setup};

}  // namespace vm
