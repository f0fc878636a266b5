#include "dos/vm/bios/bios.h"

#include <cctype>

#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "dos/vm/ports.h"

namespace vm {

namespace {

// A program that polls for keys that can never come would poll for ever. It is ended once it
// has polled this often and this long by the machine's clock since the keys ran out: an hour
// longer than the longest time-out a batch utility takes (65535 seconds), on the virtual clock
// as on the host's.
constexpr uint32_t max_empty_polls = 200000;
constexpr int64_t max_empty_wait_micros = int64_t(65535 + 3600) * 1000000;

const MachineClassBios* class_bios(uint8_t machine_class) {
  static const MachineClassBios* const classes[] = {&pc98_bios, &int90_bios, &ibm_bios};
  return machine_class < 3 ? classes[machine_class] : &ibm_bios;
}

// The models of each class, by the identification code they give.
bool model_of_class(uint8_t machine_class, uint8_t model) {
  switch (machine_class) {
    case 0:
      return model == 0x20 || model == 0x21;
    case 1:
      return model == 0x10 || model == 0x11 || model == 0x12 || model == 0x14;
    case 2:
      return model == 0x40 || model == 0x41;
    default:
      return false;
  }
}

}  // namespace

uint8_t bcd(unsigned value) {
  return uint8_t((value / 10 % 10) << 4 | value % 10);
}

unsigned from_bcd(uint8_t value) {
  return (value >> 4) * 10u + (value & 15u);
}

dos::Regs bios_call(Machine& m, uint8_t interrupt, uint8_t ah) {
  dos::Regs r{};
  r.ah = ah;
  m.interrupt(interrupt, r);
  return r;
}

void answer_key_sense(Bios& bios, dos::Regs& r) {
  std::optional<uint16_t> key = bios.sense_key();
  r.bh = key ? 1 : 0;
  if (key) r.ax = *key;
}

std::optional<uint16_t> sensed_key(const dos::Regs& r) {
  if (r.bh == 0) return std::nullopt;
  return r.ax;
}

Bios::Bios(Machine& m)
    : m_(m),
      machine_class_(m.settings().machine_class),
      class_(class_bios(machine_class_)),
      model_(m.settings().machine_model),
      video_mode_(m.settings().video_mode),
      ports_(std::make_unique<Ports>(m)) {
  if (!model_of_class(machine_class_, model_)) model_ = class_->default_model;
}

Bios::~Bios() = default;

bool Bios::valid_model(uint8_t machine_class, uint8_t model) {
  return model_of_class(machine_class, model);
}

void Bios::install() {
  scratch_ = m_.allocate_dos_data(16);
  class_->install(m_);
}

void Bios::refresh(bool with_drives) {
  class_->refresh(m_, with_drives);
}

Clock& Bios::clock() {
  return dos_io(m_).clock();
}

std::optional<uint16_t> Bios::sense_key() {
  KeySource& keys = dos_io(m_).keys();
  std::optional<uint16_t> key = keys.peek();
  if (key) {
    empty_polls_ = 0;
    return key;
  }
  clock().tick();
  if (!keys.exhausted()) {
    empty_polls_ = 0;
    return std::nullopt;
  }
  if (empty_polls_++ == 0) empty_since_ = clock().peek();
  if (empty_polls_ > max_empty_polls && clock().peek() - empty_since_ > max_empty_wait_micros) {
    empty_polls_ = 0;
    m_.fault("polls for a key, and no more keys will come");
  }
  return std::nullopt;
}

uint16_t Bios::wait_key() {
  std::optional<uint16_t> key = dos_io(m_).keys().take();
  if (!key) m_.fault("waits for a key, and no more keys will come");
  empty_polls_ = 0;
  return *key;
}

uint8_t Bios::shift_keys() {
  return dos_io(m_).keys().shift_state();
}

PhysicalDrive Bios::physical_drive(uint8_t index) const {
  auto kind_of = [this](uint8_t n) {
    if (n >= DosIo::drive_letters || !m_.drive_exists(uint8_t(n + 1))) return DriveKind::none;
    char system = char(std::toupper(static_cast<unsigned char>(m_.settings().system_drive)));
    if (n == system - 'A') return DriveKind::ram_disk;
    return n < 2 ? DriveKind::floppy : DriveKind::hard_disk;
  };
  PhysicalDrive drive{kind_of(index), 0};
  if (drive.kind == DriveKind::none) return drive;
  for (uint8_t n = 0; n < index; ++n) {
    if (kind_of(n) == drive.kind) ++drive.unit;
  }
  return drive;
}

uint32_t Bios::drive_sectors(uint8_t index) const {
  fs::FileSystem* fs = dos_io(m_).drive(index);
  if (!fs) return 0;
  Result<fs::DiskSpace> space = fs->free_space();
  if (!space) return 0;
  const fs::DiskSpace& s = space.value();
  return uint32_t(s.total_clusters) * s.sectors_per_cluster * (s.bytes_per_sector / 512u);
}

}  // namespace vm
