// The BIOS of the machine's class: its interrupts, its memory areas, and the calls DOS makes to
// it. Three classes exist, each in a file of its own:
//   0  NEC PC-9800 series: keyboard INT 18h, calendar clock INT 1Ch (pc98.cpp);
//   1  keyboard BIOS at INT 90h, clock INT 96h, identification INT AFh (int90.cpp);
//   2  IBM PC compatible: keyboard INT 16h, time of day INT 1Ah, video INT 10h, disk INT 13h
//      (ibm.cpp).
// The other classes' interrupts are bare IRETs, as a BIOS leaves the ones it does not serve.
// DOS reads keys and the time through the vectors of its class's interrupts, so a program that
// hooks them sees DOS's calls.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/api/platform.h"

namespace vm {

class Machine;
class Ports;
class Clock;

struct DosTime {
  uint8_t hour, minute, second, hundredths;
};

// What a drive letter is to the BIOS: A and B are floppy drives, the system drive a RAM disk,
// every other drive a hard disk; unit counts the drives of one kind from 0, in letter order.
enum class DriveKind : uint8_t { none, floppy, hard_disk, ram_disk };
struct PhysicalDrive {
  DriveKind kind = DriveKind::none;
  uint8_t unit = 0;
};

struct MachineClassBios {
  uint8_t default_model;  // the identification code a model of the class gives
  void (*install)(Machine& m);
  // The memory areas that follow the machine's state (keys held, clock, drives); drives only
  // when with_drives, since drives change only between runs.
  void (*refresh)(Machine& m, bool with_drives);
  uint16_t (*dos_read_key)(Machine& m);
  std::optional<uint16_t> (*dos_check_key)(Machine& m);
  DosTime (*dos_read_time)(Machine& m);
};

extern const MachineClassBios pc98_bios;   // class 0
extern const MachineClassBios int90_bios;  // class 1
extern const MachineClassBios ibm_bios;    // class 2

class Bios {
 public:
  explicit Bios(Machine& m);
  ~Bios();
  static bool valid_model(uint8_t machine_class, uint8_t model);

  void install();  // at boot, after DOS's own vectors
  void refresh(bool with_drives = false);

  // What DOS asks of the keyboard and clock BIOS (console functions, 0Bh, 2Ch).
  uint16_t dos_read_key() { return class_->dos_read_key(m_); }
  std::optional<uint16_t> dos_check_key() { return class_->dos_check_key(m_); }
  DosTime dos_read_time() { return class_->dos_read_time(m_); }

  // The keyboard as every class's keyboard BIOS serves it. A check that finds no key is a
  // poll: the virtual clock moves on by a tick.
  std::optional<uint16_t> sense_key();
  uint16_t wait_key();
  uint8_t shift_keys();  // shift_keys bits of the key source
  Clock& clock();

  uint8_t machine_class() const { return machine_class_; }
  uint8_t model() const { return model_; }
  uint8_t video_mode() const { return video_mode_; }
  void set_video_mode(uint8_t mode) { video_mode_ = mode; }
  PhysicalDrive physical_drive(uint8_t index) const;  // 0 = A
  uint32_t drive_sectors(uint8_t index) const;        // 512-byte sectors of a drive's space

  Ports& ports() { return *ports_; }
  // 16 bytes of DOS data for the buffers of DOS's own BIOS calls.
  dos::FarPtr scratch() const { return scratch_; }

 private:
  Machine& m_;
  uint8_t machine_class_;
  const MachineClassBios* class_;
  uint8_t model_;
  uint8_t video_mode_;
  uint32_t empty_polls_ = 0;
  int64_t empty_since_ = 0;  // clock time of the first empty poll after the keys ran out
  dos::FarPtr scratch_{};
  std::unique_ptr<Ports> ports_;
};

// Small pieces the class files share.
uint8_t bcd(unsigned value);
unsigned from_bcd(uint8_t value);
// DOS's call of function ah of a BIOS interrupt, through its vector: the registers it answers.
dos::Regs bios_call(Machine& m, uint8_t interrupt, uint8_t ah);
// The key sense of classes 0 and 1: BH = 1 and the key in AX when one is waiting, BH = 0 when
// not; the answer, and the key DOS reads from it.
void answer_key_sense(Bios& bios, dos::Regs& r);
std::optional<uint16_t> sensed_key(const dos::Regs& r);

}  // namespace vm
