// Class 0, the NEC PC-9800 series: keyboard BIOS INT 18h, calendar clock INT 1Ch, the system
// byte at 0000:0501h (bit 3: high-resolution mode) and the shift state at 0000:053Ah, and DOS's
// device table at 0060:006Ch with one device byte per drive letter.
#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace vm {

namespace {

constexpr FarPtr system_byte{0x0501, 0};
constexpr FarPtr shift_state_byte{0x053A, 0};
constexpr FarPtr device_table{0x006C, 0x0060};
constexpr uint8_t high_resolution = 0x08;
constexpr uint8_t memory_640k = 0x04;  // bits 0-2: conventional memory in 128 KB steps, less one

// INT 18h AH = 02h: shift 01h, caps 02h, kana 04h, graph 08h (the key an IBM keyboard calls
// Alt), ctrl 10h.
uint8_t shift_byte(uint8_t held) {
  uint8_t b = 0;
  if (held & shift_keys::shift) b |= 0x01;
  if (held & shift_keys::caps) b |= 0x02;
  if (held & shift_keys::kana) b |= 0x04;
  if (held & (shift_keys::graph | shift_keys::alt)) b |= 0x08;
  if (held & shift_keys::ctrl) b |= 0x10;
  return b;
}

// The device byte of a drive: 9xh a 1 MB floppy drive, 8xh a hard disk, E6h on RAM disks (x is
// the unit); FFh no drive.
uint8_t device_byte(PhysicalDrive d) {
  switch (d.kind) {
    case DriveKind::floppy:
      return uint8_t(0x90 | (d.unit & 0x0F));
    case DriveKind::hard_disk:
      return uint8_t(0x80 | (d.unit & 0x0F));
    case DriveKind::ram_disk:
      return uint8_t(0xE6 + (d.unit < 10 ? d.unit : 9));
    case DriveKind::none:
      break;
  }
  return 0xFF;
}

dos::Next keyboard(Machine& m, Regs& r) {
  Bios& bios = m.bios();
  switch (r.ah) {
    case 0x00:
      r.ax = bios.wait_key();
      break;
    case 0x01:  // sense
      answer_key_sense(bios, r);
      break;
    case 0x02:
      r.al = shift_byte(bios.shift_keys());
      break;
    default:
      break;
  }
  return dos::Next::ret();
}

// AH = 00h: six BCD bytes at ES:BX: year, month (high four bits) and weekday, day, hour,
// minute, second. AH = 01h sets the clock from such bytes.
dos::Next calendar(Machine& m, Regs& r) {
  Clock& clock = dos_io(m).clock();
  FarPtr buffer{r.bx, r.es};
  if (r.ah == 0x00) {
    DateTime t = date_time_of(clock.read());
    uint8_t bytes[6] = {bcd(t.year % 100), uint8_t(t.month << 4 | weekday_of(t)),
                        bcd(t.day),        bcd(t.hour),
                        bcd(t.minute),     bcd(t.second)};
    m.memory().write(buffer, bytes, sizeof bytes);
  } else if (r.ah == 0x01) {
    uint8_t b[6];
    m.memory().read(buffer, b, sizeof b);
    unsigned year = from_bcd(b[0]);
    DateTime t{uint16_t(year < 80 ? 2000 + year : 1900 + year),
               uint8_t(b[1] >> 4),
               uint8_t(from_bcd(b[2])),
               uint8_t(from_bcd(b[3])),
               uint8_t(from_bcd(b[4])),
               uint8_t(from_bcd(b[5])),
               0};
    if (valid_date(t.year, t.month, t.day) && t.hour < 24 && t.minute < 60 && t.second < 60) {
      clock.set(micros_of(t));
    }
  }
  return dos::Next::ret();
}

void refresh(Machine& m, bool with_drives) {
  m.memory().write8(shift_state_byte, shift_byte(m.bios().shift_keys()));
  if (!with_drives) return;
  for (uint8_t n = 0; n < DosIo::drive_letters; ++n) {
    m.memory().write8(device_table + n, device_byte(m.bios().physical_drive(n)));
  }
}

void install(Machine& m) {
  m.install_kernel_interrupt(0x18, [&m](Regs& r) { return keyboard(m, r); });
  m.install_kernel_interrupt(0x1C, [&m](Regs& r) { return calendar(m, r); });
  bool high = m.bios().model() == 0x21;
  m.memory().write8(system_byte, uint8_t(memory_640k | (high ? high_resolution : 0)));
  refresh(m, true);
}

uint16_t dos_read_key(Machine& m) {
  return bios_call(m, 0x18, 0x00).ax;
}

std::optional<uint16_t> dos_check_key(Machine& m) {
  return sensed_key(bios_call(m, 0x18, 0x01));
}

// The calendar clock counts whole seconds.
DosTime dos_read_time(Machine& m) {
  Regs r{};
  FarPtr at = m.bios().scratch();
  r.ah = 0x00;
  r.es = at.seg;
  r.bx = at.off;
  m.interrupt(0x1C, r);
  uint8_t b[6];
  m.memory().read(at, b, sizeof b);
  return DosTime{uint8_t(from_bcd(b[3])), uint8_t(from_bcd(b[4])), uint8_t(from_bcd(b[5])), 0};
}

}  // namespace

const MachineClassBios pc98_bios{0x20,         install,       refresh,
                                 dos_read_key, dos_check_key, dos_read_time};

}  // namespace vm
