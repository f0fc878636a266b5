// Class 1, the machines with the keyboard BIOS at INT 90h: INT 90h for keys, INT 96h for the
// clock, INT AFh for the machine's identification, and the drive table whose far address is at
// 0040:0000h (two bytes per drive letter: kind, unit).
//
// The calls this machine's BIOS answers, as programs use them:
//   INT 90h AH = 09h  read a key, waiting: AX = scan code and character
//           AH = 07h  sense: BH = 1 and the key in AX when one is waiting, BH = 0 when not
//           AH = 0Ah  shift state into the 16 bytes at DS:DI (bytes 0Ah and 0Bh, below)
//   INT 96h AH = 00h  time: CH hour, CL minute, DH second, DL hundredths
//   INT AFh AH = F0h  the newest models answer AH = 0 without carry; others set carry
//           AH = 05h  system information into the 8 bytes at DS:DI (byte 0 not 0; bit 1 of
//                     byte 3 tells the two older models apart); the oldest model sets carry
#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace vm {

namespace {

constexpr FarPtr drive_table_pointer{0x0000, 0x0040};
constexpr uint8_t model_newest = 0x14, model_without_information = 0x12, model_with_bit = 0x11;
constexpr uint8_t kind_floppy = 0, kind_hard_disk = 2, kind_ram_disk = 3, kind_none = 0xFF;

// Bytes 0Ah and 0Bh of the shift-state buffer.
void shift_bytes(uint8_t held, uint8_t& first, uint8_t& second) {
  first = 0;
  second = 0;
  if (held & shift_keys::shift) first |= 0x08;  // left shift; 10h is the right one
  if (held & shift_keys::ctrl) first |= 0x04;
  if (held & shift_keys::caps) first |= 0x20;
  if (held & shift_keys::graph) first |= 0x40;
  if (held & shift_keys::kana) second |= 0x04;
  if (held & shift_keys::alt) second |= 0x10;
}

dos::Next keyboard(Machine& m, Regs& r) {
  Bios& bios = m.bios();
  switch (r.ah) {
    case 0x09:
      r.ax = bios.wait_key();
      break;
    case 0x07:
      answer_key_sense(bios, r);
      break;
    case 0x0A: {
      uint8_t buffer[16] = {};
      shift_bytes(bios.shift_keys(), buffer[0x0A], buffer[0x0B]);
      m.memory().write(FarPtr{r.di, r.ds}, buffer, sizeof buffer);
      r.ah = 0;
      break;
    }
    default:
      break;
  }
  return dos::Next::ret();
}

dos::Next clock(Machine& m, Regs& r) {
  if (r.ah == 0x00) {
    DateTime t = date_time_of(dos_io(m).clock().read());
    r.ch = t.hour;
    r.cl = t.minute;
    r.dh = t.second;
    r.dl = t.hundredths;
    r.ah = 0;
  }
  return dos::Next::ret();
}

dos::Next identification(Machine& m, Regs& r) {
  uint8_t model = m.bios().model();
  if (r.ah == 0xF0) {
    bool answers = model == model_newest;
    r.ah = answers ? 0x00 : 0x80;
    r.set_carry(!answers);
  } else if (r.ah == 0x05) {
    if (model == model_without_information) {
      r.ah = 0x80;
      r.set_carry(true);
    } else {
      uint8_t info[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
      if (model == model_with_bit || model == model_newest) info[3] |= 0x02;
      m.memory().write(FarPtr{r.di, r.ds}, info, sizeof info);
      r.ah = 0;
      r.set_carry(false);
    }
  } else {
    r.ah = 0x80;
    r.set_carry(true);
  }
  return dos::Next::ret();
}

void refresh(Machine& m, bool with_drives) {
  if (!with_drives) return;
  FarPtr table = m.memory().read_far(drive_table_pointer);
  for (uint8_t n = 0; n < DosIo::drive_letters; ++n) {
    PhysicalDrive d = m.bios().physical_drive(n);
    uint8_t entry[2] = {kind_none, 0};
    switch (d.kind) {
      case DriveKind::floppy:
        entry[0] = kind_floppy;
        entry[1] = d.unit;
        break;
      case DriveKind::hard_disk:  // unit in the high four bits, partition less one in the low
        entry[0] = kind_hard_disk;
        entry[1] = uint8_t(d.unit << 4);
        break;
      case DriveKind::ram_disk:
        entry[0] = kind_ram_disk;
        entry[1] = d.unit;
        break;
      case DriveKind::none:
        break;
    }
    m.memory().write(table + uint16_t(n * 2), entry, 2);
  }
}

void install(Machine& m) {
  m.install_kernel_interrupt(0x90, [&m](Regs& r) { return keyboard(m, r); });
  m.install_kernel_interrupt(0x96, [&m](Regs& r) { return clock(m, r); });
  m.install_kernel_interrupt(0xAF, [&m](Regs& r) { return identification(m, r); });
  FarPtr table = m.allocate_dos_data(DosIo::drive_letters * 2);
  m.memory().write_far(drive_table_pointer, table);
  refresh(m, true);
}

uint16_t dos_read_key(Machine& m) {
  return bios_call(m, 0x90, 0x09).ax;
}

std::optional<uint16_t> dos_check_key(Machine& m) {
  return sensed_key(bios_call(m, 0x90, 0x07));
}

DosTime dos_read_time(Machine& m) {
  Regs r = bios_call(m, 0x96, 0x00);
  return DosTime{r.ch, r.cl, r.dh, r.dl};
}

}  // namespace

const MachineClassBios int90_bios{0x14,         install,       refresh,
                                  dos_read_key, dos_check_key, dos_read_time};

}  // namespace vm
