// Class 2, the IBM PC compatible: keyboard BIOS INT 16h, time of day INT 1Ah, video INT 10h
// (mode, teletype output, the display's country answer), disk INT 13h (drive types), and the
// BIOS data area with the shift state, the video mode and the tick count.
#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace vm {

namespace {

constexpr int64_t micros_per_day = int64_t(86400) * 1000000;
constexpr uint16_t bios_data = 0x40;
constexpr FarPtr shift_flags{0x17, bios_data};
constexpr FarPtr shift_flags_2{0x18, bios_data};
constexpr FarPtr video_mode_byte{0x49, bios_data};
constexpr FarPtr video_columns{0x4A, bios_data};
constexpr FarPtr tick_count{0x6C, bios_data};
constexpr FarPtr midnight_flag{0x70, bios_data};
constexpr uint8_t japanese_display_country = 0x51;  // what a Japanese display's video BIOS answers

// The keyboard flag byte of 0040:0017 (AH = 02h) and the extended one (AH = 12h).
uint8_t shift_byte(uint8_t held) {
  uint8_t b = 0;
  if (held & shift_keys::shift) b |= 0x02;  // left shift
  if (held & shift_keys::ctrl) b |= 0x04;
  if (held & shift_keys::alt) b |= 0x08;
  if (held & shift_keys::caps) b |= 0x40;
  return b;
}

uint8_t extended_shift_byte(uint8_t held) {
  uint8_t b = 0;
  if (held & shift_keys::ctrl) b |= 0x01;  // left ctrl
  if (held & shift_keys::alt) b |= 0x02;   // left alt
  if (held & shift_keys::caps) b |= 0x40;
  return b;
}

uint8_t columns_of(uint8_t mode) {
  return mode <= 1 ? 40 : 80;
}

dos::Next keyboard(Machine& m, Regs& r) {
  Bios& bios = m.bios();
  switch (r.ah) {
    case 0x00:
    case 0x10:
      r.ax = bios.wait_key();
      break;
    case 0x01:
    case 0x11: {
      std::optional<uint16_t> key = bios.sense_key();
      r.set_zero(!key);
      if (key) r.ax = *key;
      break;
    }
    case 0x02:
      r.al = shift_byte(bios.shift_keys());
      break;
    case 0x12:
      r.al = shift_byte(bios.shift_keys());
      r.ah = extended_shift_byte(bios.shift_keys());
      break;
    default:
      break;
  }
  return dos::Next::ret();
}

dos::Next time_of_day(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  Clock& clock = io.clock();
  switch (r.ah) {
    case 0x00: {
      int64_t now = clock.read();
      uint32_t ticks = ticks_of_day(now);
      r.cx = uint16_t(ticks >> 16);
      r.dx = uint16_t(ticks);
      r.al = io.take_midnight(now) ? 1 : 0;
      m.memory().write32(tick_count, ticks);
      m.memory().write8(midnight_flag, 0);
      break;
    }
    case 0x01: {
      int64_t day_start = clock.peek() / micros_per_day * micros_per_day;
      clock.set(day_start + micros_of_ticks(uint32_t(r.cx) << 16 | r.dx));
      break;
    }
    case 0x02: {  // the real-time clock's time, in BCD
      DateTime t = date_time_of(clock.read());
      r.ch = bcd(t.hour);
      r.cl = bcd(t.minute);
      r.dh = bcd(t.second);
      r.dl = 0;
      r.set_carry(false);
      break;
    }
    case 0x04: {  // and its date
      DateTime t = date_time_of(clock.read());
      r.ch = bcd(t.year / 100);
      r.cl = bcd(t.year % 100);
      r.dh = bcd(t.month);
      r.dl = bcd(t.day);
      r.set_carry(false);
      break;
    }
    default:
      break;
  }
  return dos::Next::ret();
}

dos::Next video(Machine& m, Regs& r) {
  Bios& bios = m.bios();
  switch (r.ah) {
    case 0x00:
      bios.set_video_mode(r.al & 0x7F);
      m.memory().write8(video_mode_byte, bios.video_mode());
      m.memory().write16(video_columns, columns_of(bios.video_mode()));
      break;
    case 0x03:  // cursor at the top left, in the usual shape
      r.dx = 0;
      r.cx = 0x0607;
      break;
    case 0x0E:
      dos_io(m).console_output().write(std::string(1, char(r.al)));
      break;
    case 0x0F:
      r.al = bios.video_mode();
      r.ah = columns_of(bios.video_mode());
      r.bh = 0;
      break;
    case 0x50:
      // Only a Japanese display answers the country query; other video BIOSes leave BX alone.
      if (r.al == 0x01 && bios.model() == 0x41) {
        r.bx = japanese_display_country;
        r.al = 0;
      }
      break;
    default:
      break;
  }
  return dos::Next::ret();
}

// The drive type of AH = 15h: 02h a floppy drive with change line, 03h a hard disk, 70h a RAM
// disk (as RAM disk drivers that hook INT 13h answer), 00h no drive.
uint8_t drive_type(DriveKind kind) {
  switch (kind) {
    case DriveKind::floppy:
      return 0x02;
    case DriveKind::hard_disk:
      return 0x03;
    case DriveKind::ram_disk:
      return 0x70;
    case DriveKind::none:
      break;
  }
  return 0x00;
}

// AH = 15h for the BIOS drive in DL: A: and B: are 00h and 01h, C: on are 80h on. AH = 00h
// (reset) succeeds; other functions are not served.
dos::Next disk(Machine& m, Regs& r) {
  Bios& bios = m.bios();
  if (r.ah == 0x00) {
    r.set_carry(false);
    return dos::Next::ret();
  }
  if (r.ah != 0x15) {
    r.ah = 0x01;  // invalid function
    r.set_carry(true);
    return dos::Next::ret();
  }
  const bool known = r.dl < 2 || r.dl >= 0x80;
  const uint8_t index = r.dl < 0x80 ? r.dl : uint8_t(2 + (r.dl - 0x80));
  const PhysicalDrive drive = known ? bios.physical_drive(index) : PhysicalDrive{};
  r.ah = drive_type(drive.kind);
  if (drive.kind == DriveKind::hard_disk) {
    const uint32_t sectors = bios.drive_sectors(index);
    r.cx = uint16_t(sectors >> 16);
    r.dx = uint16_t(sectors);
  }
  r.set_carry(false);
  return dos::Next::ret();
}

void install(Machine& m) {
  m.install_kernel_interrupt(0x16, [&m](Regs& r) { return keyboard(m, r); });
  m.install_kernel_interrupt(0x1A, [&m](Regs& r) { return time_of_day(m, r); });
  m.install_kernel_interrupt(0x10, [&m](Regs& r) { return video(m, r); });
  m.install_kernel_interrupt(0x13, [&m](Regs& r) { return disk(m, r); });
  m.memory().write8(video_mode_byte, m.bios().video_mode());
  m.memory().write16(video_columns, columns_of(m.bios().video_mode()));
}

void refresh(Machine& m, bool) {
  Memory& mem = m.memory();
  Bios& bios = m.bios();
  uint8_t held = bios.shift_keys();
  mem.write8(shift_flags, shift_byte(held));
  mem.write8(shift_flags_2, extended_shift_byte(held));
  mem.write32(tick_count, ticks_of_day(bios.clock().peek()));
}

uint16_t dos_read_key(Machine& m) {
  return bios_call(m, 0x16, 0x00).ax;
}

std::optional<uint16_t> dos_check_key(Machine& m) {
  Regs r = bios_call(m, 0x16, 0x01);
  if (r.zero()) return std::nullopt;
  return r.ax;
}

// The time has the ticks' resolution, as on a PC.
DosTime dos_read_time(Machine& m) {
  Regs r = bios_call(m, 0x1A, 0x00);
  uint32_t ticks = uint32_t(r.cx) << 16 | r.dx;
  int64_t hundredths = micros_of_ticks(ticks) / 10000;
  return DosTime{uint8_t(hundredths / 360000), uint8_t(hundredths / 6000 % 60),
                 uint8_t(hundredths / 100 % 60), uint8_t(hundredths % 100)};
}

}  // namespace

const MachineClassBios ibm_bios{0x40, install, refresh, dos_read_key, dos_check_key, dos_read_time};

}  // namespace vm
