// Machine, memory, ports and interrupts: the machine class probe and identification, DSPDRV,
// raw memory, ports and interrupts, MOVEDATA, the memory size and the DOS version.
#include "dos/api/console.h"
#include "dos/api/ports.h"
#include "dos/api/system.h"
#include "qx/commands.h"
#include "qx/machine_class.h"
#include "qx/text.h"

namespace qx {

namespace {

constexpr uint8_t probe_tries = 5;
constexpr uint8_t break_probe = 3;  // probes[3] holds Ctrl-C off while vectors are replaced
constexpr uint8_t keyboard_vectors[3] = {0x18, 0x90, 0x16};
constexpr uint8_t clock_vectors[3] = {0x1C, 0x96, 0x1A};

dos::Next count_and_pass(void* self, dos::Regs&) {
  auto& probe = *static_cast<VectorProbe*>(self);
  ++probe.hits;
  return dos::Next::jump(probe.previous);
}

// A Ctrl-C that DOS notices during the probe must not end QX with foreign vectors in place.
dos::Next hold_break(void*, dos::Regs& r) {
  r.set_carry(false);
  return dos::Next::ret();
}

void call_dos(uint8_t function) {
  if (function == 0x0B) {
    (void)dos::key_waiting();
  } else {
    (void)dos::get_time();
  }
}

// Steps 1 to 3 of the probe with one DOS function: the index of the one vector it calls, or
// none when it calls none, or several five times over.
MachineClass probe_with(Qx& qx, const uint8_t (&vectors)[3], uint8_t function) {
  VectorProbe& holder = qx.probes[break_probe];
  holder.previous = dos::get_vector(0x23);
  dos::set_vector(0x23, dos::make_entry(holder.entry, hold_break, &holder));
  for (uint8_t i = 0; i < 3; ++i) {
    VectorProbe& p = qx.probes[i];
    p.previous = dos::get_vector(vectors[i]);
    dos::set_vector(vectors[i], dos::make_entry(p.entry, count_and_pass, &p));
  }
  MachineClass found = MachineClass::none;
  for (uint8_t attempt = 0; attempt < probe_tries; ++attempt) {
    for (uint8_t i = 0; i < 3; ++i) qx.probes[i].hits = 0;
    call_dos(function);
    uint8_t hit = 0, last = 0;
    for (uint8_t i = 0; i < 3; ++i) {
      if (qx.probes[i].hits != 0) {
        ++hit;
        last = i;
      }
    }
    if (hit <= 1) {
      found = hit == 1 ? MachineClass(last) : MachineClass::none;
      break;
    }
  }
  for (uint8_t i = 3; i-- > 0;) dos::set_vector(vectors[i], qx.probes[i].previous);
  dos::set_vector(0x23, holder.previous);
  return found;
}

uint8_t pc98_code() {
  return (dos::peek8(dos::FarPtr{0x0501, 0}) & 0x08) ? 0x21 : 0x20;
}

uint8_t int90_code(Qx& qx) {
  dos::Regs r{};
  r.ah = 0xF0;
  dos::intr(0xAF, r);
  if (!r.carry() && r.ah == 0) return 0x14;
  uint8_t* buffer = reinterpret_cast<uint8_t*>(qx.token(1));
  if (call_with_buffer(0xAF, 0x05, buffer, 8)) return 0x12;
  // A buffer whose first byte is 0 says nothing about the model: the machine is still one of
  // the class, so it counts as the plain 10h rather than as no machine at all.
  if (buffer[0] != 0 && (buffer[3] & 0x02)) return 0x11;
  return 0x10;
}

uint8_t ibm_code() {
  dos::Regs r{};
  r.ah = 0x0F;
  dos::intr(0x10, r);
  const uint8_t mode = r.al;
  if (mode == 0x74 || mode == 0x64) return 0x43;
  if (mode != 2 && mode != 3 && mode != 7) return 0;
  r = dos::Regs{};
  r.ax = 0x5001;
  dos::intr(0x10, r);
  return r.bx == 0x51 ? 0x41 : 0x40;
}

uint8_t machine_number(uint8_t code) {
  if (code & 0x10) {
    if (code & 0x04) return 0xC6;
    if (code & 0x02) return 0xC7;
    if (code & 0x01) return 0xBE;
    return 0xC3;
  }
  if (code & 0x20) return (code & 0x01) ? 0xB4 : 0xB9;
  if (code & 0x40) {
    if (!(code & 0x01)) return 0xA0;
    const uint8_t bits = (code >> 1) & 0x03;
    return bits == 1 ? 0xAA : bits == 0 ? 0x96 : 0xA0;
  }
  return 0xFF;
}

// ---- DSPDRV ----

struct DriveDescription {
  int8_t kind;  // -1: none
  uint8_t unit;
  uint8_t second;
};

constexpr uint8_t drive_count = 16;  // A to P

uint8_t pc98_device(uint8_t drive) {
  return dos::peek8(dos::FarPtr{uint16_t(0x6C + drive), 0x60});
}

bool pc98_other_device(uint8_t b) {
  return b == 0x8A || b == 0x00;
}

DriveDescription pc98_drive(uint8_t drive) {
  const uint8_t b = pc98_device(drive);
  DriveDescription d{-1, uint8_t(b & 0x0F), 0};
  const uint8_t high = b & 0xF0;
  if (pc98_other_device(b) || high == 0xE0) {
    d.kind = 3;
  } else if (high == 0x90) {
    d.kind = 0;
  } else if (high == 0x70) {
    d.kind = 1;
  } else if (high == 0x80 || high == 0xA0) {
    d.kind = 2;
  }
  if (b >= 0xE6 && b <= 0xEF) d.unit = uint8_t(b - 0xE6);
  if (pc98_other_device(b)) {
    d.unit = 0;
    for (uint8_t n = 0; n < drive; ++n) d.unit += pc98_other_device(pc98_device(n)) ? 1 : 0;
  }
  if (d.kind == 2) {
    d.second = 1;
    for (uint8_t n = drive; n-- > 0 && pc98_device(n) == b;) ++d.second;
  }
  return d;
}

DriveDescription int90_drive(uint8_t drive) {
  const dos::FarPtr table{dos::peek16(dos::FarPtr{0, 0x40}), dos::peek16(dos::FarPtr{2, 0x40})};
  const uint8_t kind = dos::peek8(table + uint16_t(drive * 2));
  const uint8_t unit = dos::peek8(table + uint16_t(drive * 2 + 1));
  if (kind > 3) return DriveDescription{-1, 0, 0};
  if (kind == 2) return DriveDescription{2, uint8_t(unit >> 4), uint8_t((unit & 0x0F) + 1)};
  return DriveDescription{int8_t(kind), unit, 0};
}

// INT 13h AH = 15h: the type, or -1 for no drive or an error.
int ibm_type(uint8_t drive) {
  dos::Regs r{};
  r.ah = 0x15;
  r.dl = drive < 2 ? drive : uint8_t(0x80 + drive - 2);
  dos::intr(0x13, r);
  if (r.carry() || r.ah == 0) return -1;
  return r.ah;
}

int8_t ibm_kind(int type) {
  switch (type) {
    case 2:
      return 0;
    case 1:
      return 1;
    case 3:
      return 2;
    case 0x70:
      return 3;
    default:
      return -1;
  }
}

DriveDescription ibm_drive(uint8_t drive) {
  const int type = ibm_type(drive);
  DriveDescription d{ibm_kind(type), 0, uint8_t(type == 3 ? 1 : 0)};
  if (d.kind < 0) return d;
  for (uint8_t n = drive < 2 ? 0 : 2; n < drive; ++n) d.unit += ibm_type(n) == type ? 1 : 0;
  return d;
}

DriveDescription describe_drive(MachineClass c, uint8_t drive) {
  switch (c) {
    case MachineClass::pc98:
      return pc98_drive(drive);
    case MachineClass::int90:
      return int90_drive(drive);
    case MachineClass::ibm:
      return ibm_drive(drive);
    case MachineClass::none:
      break;
  }
  return DriveDescription{-1, 0, 0};
}

int8_t kind_of_letter(uint8_t c) {
  switch (to_upper(c)) {
    case 'F':
      return 0;
    case 'S':
      return 1;
    case 'H':
      return 2;
    case 'R':
      return 3;
    default:
      return -1;
  }
}

// ---- PEEK, POKE, INPORT, OUTPORT ----

// The optional W in front of the numbers.
bool word_access(Qx& qx, const Call& call) {
  if (call.first != 'W') return false;
  qx.set_at(qx.at() + 1);
  return true;
}

// ---- INT ----

enum Reg : uint8_t { FN, AL, AH, BL, BH, CL, CH, DL, DH, AX, BX, CX, DX, SI, DI, BP, DS, ES };
constexpr char register_names[][3] = {"FN", "AL", "AH", "BL", "BH", "CL", "CH", "DL", "DH",
                                      "AX", "BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES"};
constexpr uint8_t register_count = sizeof register_names / sizeof register_names[0];
constexpr uint8_t no_register = 0xFF;

struct RegisterImage {
  uint8_t fn = 0x21;
  dos::Regs r{};
};

bool is_byte_register(uint8_t reg) {
  return reg <= DH;
}

uint8_t register_at(const uint8_t* p) {
  for (uint8_t i = 0; i < register_count; ++i) {
    if (to_upper(p[0]) == register_names[i][0] && to_upper(p[1]) == register_names[i][1]) {
      return i;
    }
  }
  return no_register;
}

uint16_t* word_of(dos::Regs& r, uint8_t reg) {
  switch (reg) {
    case AX:
      return &r.ax;
    case BX:
      return &r.bx;
    case CX:
      return &r.cx;
    case DX:
      return &r.dx;
    case SI:
      return &r.si;
    case DI:
      return &r.di;
    case BP:
      return &r.bp;
    case DS:
      return &r.ds;
    default:
      return &r.es;
  }
}

uint8_t* byte_of(RegisterImage& image, uint8_t reg) {
  dos::Regs& r = image.r;
  switch (reg) {
    case AL:
      return &r.al;
    case AH:
      return &r.ah;
    case BL:
      return &r.bl;
    case BH:
      return &r.bh;
    case CL:
      return &r.cl;
    case CH:
      return &r.ch;
    case DL:
      return &r.dl;
    case DH:
      return &r.dh;
    default:
      return &image.fn;
  }
}

uint16_t register_value(RegisterImage& image, uint8_t reg) {
  return is_byte_register(reg) ? *byte_of(image, reg) : *word_of(image.r, reg);
}

// A value of bytes bytes: hexadecimal, or that many characters in single quotes (the first is
// the low byte).
uint16_t read_value(Qx& qx, uint8_t bytes) {
  qx.skip_blanks();
  uint8_t* p = qx.at();
  if (*p != '\'') return qx.read_hex(bytes == 1 ? 0xFF : 0xFFFF);
  uint16_t value = 0;
  for (uint8_t i = 0; i < bytes; ++i) {
    if (p[1 + i] == cr) qx.fail(Message::bad_parameter);
    value = uint16_t(value | p[1 + i] << (8 * i));
  }
  if (p[1 + bytes] != '\'') qx.fail(Message::bad_parameter);
  qx.set_at(p + 2 + bytes);
  return value;
}

// Positional bytes fill FN, AH, AL, BH, BL, CH, CL, DH, DL, then SI, DI, BP, DS and ES high
// byte first.
void set_positional(RegisterImage& image, uint8_t index, uint8_t value) {
  constexpr uint8_t byte_order[] = {FN, AH, AL, BH, BL, CH, CL, DH, DL};
  constexpr uint8_t word_order[] = {SI, DI, BP, DS, ES};
  if (index < sizeof byte_order) {
    *byte_of(image, byte_order[index]) = value;
    return;
  }
  const uint8_t w = uint8_t((index - sizeof byte_order) / 2);
  if (w >= sizeof word_order) return;  // beyond the image: nothing takes it
  uint16_t* word = word_of(image.r, word_order[w]);
  const bool high = (index - sizeof byte_order) % 2 == 0;
  *word = high ? uint16_t((*word & 0x00FF) | value << 8) : uint16_t((*word & 0xFF00) | value);
}

}  // namespace

bool call_with_buffer(uint8_t n, uint8_t ah, uint8_t* buffer, uint8_t size) {
  for (uint8_t i = 0; i < size; ++i) buffer[i] = 0;
  dos::Regs r{};
  r.ah = ah;
  const dos::FarPtr at = dos::far_of(buffer);
  r.ds = at.seg;
  r.di = at.off;
  dos::intr(n, r);
  return r.carry();
}

MachineClass machine_class(Qx& qx) {
  MachineClass c = probe_with(qx, keyboard_vectors, 0x0B);
  if (c == MachineClass::none) c = probe_with(qx, clock_vectors, 0x2C);
  return c;
}

uint8_t machine_code(Qx& qx) {
  return machine_code(qx, machine_class(qx));
}

uint8_t machine_code(Qx& qx, MachineClass c) {
  switch (c) {
    case MachineClass::pc98:
      return pc98_code();
    case MachineClass::int90:
      return int90_code(qx);
    case MachineClass::ibm:
      return ibm_code();
    case MachineClass::none:
      break;
  }
  return 0;
}

uint16_t machine(Qx& qx, const Call& call) {
  const uint8_t code = machine_code(qx);
  return call.variant == 1 ? code : machine_number(code);
}

uint16_t dsp_drv(Qx& qx, const Call& call) {
  const MachineClass c = machine_class(qx);
  const uint8_t code = machine_code(qx, c);
  if ((code & 0x70) == 0) return 255;
  const int8_t kind = kind_of_letter(call.first);
  if (kind < 0) return 254;
  qx.read_token(qx.token(0));  // the rest of the kind word (FD, SASI, HD, RAM) is not read
  const uint8_t unit = qx.skip_blanks() ? 0 : uint8_t(qx.read_number(9));
  const uint8_t default_second = kind == 2 ? 1 : 0;
  const uint8_t second = qx.skip_blanks() ? default_second : uint8_t(qx.read_number(9));
  for (uint8_t drive = 0; drive < drive_count; ++drive) {
    const DriveDescription d = describe_drive(c, drive);
    if (d.kind == kind && d.unit == unit && d.second == second) {
      qx.put(uint8_t('A' + drive));
      if (call.variant == 0) qx.put(':');
      return drive;
    }
  }
  return 253;
}

uint16_t peek(Qx& qx, const Call& call) {
  const bool word = word_access(qx, call);
  const uint16_t segment = qx.read_hex(0xFFFF);
  const uint16_t offset = qx.read_hex(0xFFFF);
  const dos::FarPtr at{offset, segment};
  return word ? dos::peek16(at) : dos::peek8(at);
}

uint16_t poke(Qx& qx, const Call& call) {
  const bool word = word_access(qx, call);
  const uint16_t segment = qx.read_hex(0xFFFF);
  const uint16_t offset = qx.read_hex(0xFFFF);
  const uint16_t value = qx.read_hex(word ? 0xFFFF : 0xFF);
  const dos::FarPtr at{offset, segment};
  if (word) {
    dos::poke16(at, value);
  } else {
    dos::poke8(at, uint8_t(value));
  }
  return value;
}

uint16_t inport(Qx& qx, const Call& call) {
  const bool word = word_access(qx, call);
  const uint16_t port = qx.read_hex(0xFFFF);
  return word ? dos::inport_word(port) : dos::inport(port);
}

uint16_t outport(Qx& qx, const Call& call) {
  const bool word = word_access(qx, call);
  const uint16_t port = qx.read_hex(0xFFFF);
  const uint16_t value = qx.read_hex(word ? 0xFFFF : 0xFF);
  if (word) {
    dos::outport_word(port, value);
  } else {
    dos::outport(port, uint8_t(value));
  }
  return value;
}

uint16_t int_command(Qx& qx, const Call&) {
  RegisterImage image;
  image.r.ds = image.r.es = dos::own_segment();
  uint8_t selected = no_register;
  uint8_t positional = 0;
  while (!qx.skip_blanks()) {
    uint8_t* p = qx.at();
    if (to_upper(p[0]) == 'R' && p[1] == '=') {
      selected = register_at(p + 2);
      if (selected == no_register) qx.fail(Message::bad_parameter);
      qx.set_at(p + 4);
      continue;
    }
    const uint8_t reg = register_at(p);
    if (reg != no_register) {
      qx.set_at(p + 2);
      if (*qx.at() == '=') qx.set_at(qx.at() + 1);
      const uint16_t value = read_value(qx, is_byte_register(reg) ? 1 : 2);
      if (is_byte_register(reg)) {
        *byte_of(image, reg) = uint8_t(value);
      } else {
        *word_of(image.r, reg) = value;
      }
      continue;
    }
    set_positional(image, positional++, uint8_t(read_value(qx, 1)));
  }
  dos::intr(image.fn, image.r);
  return selected == no_register ? image.r.al : register_value(image, selected);
}

uint16_t move_data(Qx& qx, const Call&) {
  const uint16_t source_segment = qx.read_hex(0xFFFF);
  const uint16_t source_offset = qx.read_hex(0xFFFF);
  const uint16_t target_segment = qx.read_hex(0xFFFF);
  const uint16_t target_offset = qx.read_hex(0xFFFF);
  const uint16_t count = qx.read_hex(0xFFFF);
  if (!qx.skip_blanks()) qx.fail(Message::bad_parameter);
  const uint32_t source = uint32_t(source_segment) << 16 | source_offset;
  const uint32_t target = uint32_t(target_segment) << 16 | target_offset;
  // Backwards from the last byte when the source lies lower, so that an overlap within one
  // segment is copied correctly.
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t k = source < target ? uint16_t(count - 1 - i) : i;
    const uint8_t b = dos::peek8(dos::FarPtr{uint16_t(source_offset + k), source_segment});
    dos::poke8(dos::FarPtr{uint16_t(target_offset + k), target_segment}, b);
  }
  return 0;
}

namespace {

// The memory in KB: up to the top of QX's memory (the word at offset 2 of its PSP), or what of
// it lies beyond QX's own segment.
uint16_t memory_kb(Qx& qx, bool free) {
  const uint16_t top = dos::peek16(dos::FarPtr{2, qx.psp()});
  return uint16_t((free ? uint16_t(top - qx.psp()) : top) / 64);
}

constexpr uint8_t free_variant = 0;
constexpr uint16_t default_threshold_kb = 100;
constexpr uint16_t threshold_marker = 0xFFFF;
constexpr uint16_t marker_answer = 111;

}  // namespace

uint16_t chk_mem(Qx& qx, const Call& call) {
  const uint16_t n = call.no_arguments ? default_threshold_kb : qx.read_number(0xFFFF);
  if (n == threshold_marker) return marker_answer;
  return memory_kb(qx, call.variant == free_variant) < n ? 1 : 0;
}

uint16_t dsp_mem(Qx& qx, const Call& call) {
  qx.put_decimal(memory_kb(qx, call.variant == free_variant));
  return 0;
}

uint16_t get_dos_ver(Qx& qx, const Call&) {
  return uint16_t(qx.settings.dos_version.major * 10 + qx.settings.dos_version.minor / 10);
}

}  // namespace qx
