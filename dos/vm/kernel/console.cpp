// Console group: the console functions 01h to 0Ch, fast console output (INT 29h), and
// Ctrl-Break checking at every INT 21h call while checking is on. Console input goes through
// the keyboard BIOS of the machine's class (dos/vm/bios).
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"

namespace vm {

namespace {

constexpr uint8_t ctrl_c = 0x03;

// A key read by 01h and 08h: Ctrl-C is not a key but a break.
uint8_t read_checked(DosIo& io, Regs& r) {
  for (;;) {
    uint8_t c = io.read_standard();
    if (c != ctrl_c) return c;
    io.write_standard("^C\r\n");
    io.take_break(r);
  }
}

void read_with_echo(Machine& m, Regs& r) {  // 01h
  DosIo& io = dos_io(m);
  io.check_break(r);
  r.al = read_checked(io, r);
  io.write_standard(std::string(1, char(r.al)));
}

void write_char(Machine& m, Regs& r) {  // 02h
  DosIo& io = dos_io(m);
  io.check_break(r);
  io.write_standard(std::string(1, char(r.dl)));
  r.al = r.dl;
}

// 06h: DL = FFh reads a key without waiting (ZF set when none); any other DL is written.
void direct_io(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  if (r.dl != 0xFF) {
    io.write_standard(std::string(1, char(r.dl)));
    r.al = r.dl;
    return;
  }
  bool ready = io.standard_input_ready();
  r.al = ready ? io.read_standard() : 0;
  r.set_zero(!ready);
}

void read_raw(Machine& m, Regs& r) {
  r.al = dos_io(m).read_standard();
}  // 07h

void read_no_echo(Machine& m, Regs& r) {  // 08h
  DosIo& io = dos_io(m);
  io.check_break(r);
  r.al = read_checked(io, r);
}

void write_string(Machine& m, Regs& r) {  // 09h
  DosIo& io = dos_io(m);
  io.check_break(r);
  std::string text;
  FarPtr p{r.dx, r.ds};
  for (uint32_t i = 0; i < 0xFFFF; ++i) {
    uint8_t c = m.memory().read8(p + uint16_t(i));
    if (c == '$') break;
    text += char(c);
  }
  io.write_standard(text);
  r.al = '$';
}

// 0Ah: buffer[0] is the room including the CR; the count read goes to buffer[1].
void read_line(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  io.check_break(r);
  FarPtr buffer{r.dx, r.ds};
  uint8_t room = m.memory().read8(buffer);
  if (room == 0) return;
  std::string line = io.read_line(r, uint8_t(room - 1));
  m.memory().write8(buffer + 1, uint8_t(line.size()));
  m.memory().write(buffer + 2, line.data(), line.size());
  m.memory().write8(buffer + uint16_t(2 + line.size()), 0x0D);
}

void input_status(Machine& m, Regs& r) {  // 0Bh
  DosIo& io = dos_io(m);
  io.check_break(r);
  r.al = io.standard_input_ready() ? 0xFF : 0x00;
}

// 0Ch: empties the type-ahead, then runs the console input function named in AL.
void flush_and_read(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  OpenFile* in = io.open_file(0);
  if (in && in->device == Device::con) io.flush_keys();
  switch (r.al) {
    case 0x01:
      return read_with_echo(m, r);
    case 0x06:
      return direct_io(m, r);
    case 0x07:
      return read_raw(m, r);
    case 0x08:
      return read_no_echo(m, r);
    case 0x0A:
      return read_line(m, r);
    default:
      r.al = 0;
  }
}

void setup(Machine& m) {
  m.install_kernel_interrupt(0x29, [&m](Regs& r) {
    dos_io(m).console_output().write(std::string(1, char(r.al)));
    return dos::Next::ret();
  });
  // With checking on, every call beyond the console functions looks for a break first.
  m.install_kernel_interrupt(0x21, [&m](Regs& r) {
    if (m.break_checking() && r.ah > 0x0C) dos_io(m).check_break(r);
    m.kernel().dispatch(r);
    return dos::Next::ret();
  });
}

constexpr KernelFunction functions[] = {
    {0x01, KernelFunction::any_al, read_with_echo}, {0x02, KernelFunction::any_al, write_char},
    {0x06, KernelFunction::any_al, direct_io},      {0x07, KernelFunction::any_al, read_raw},
    {0x08, KernelFunction::any_al, read_no_echo},   {0x09, KernelFunction::any_al, write_string},
    {0x0A, KernelFunction::any_al, read_line},      {0x0B, KernelFunction::any_al, input_status},
    {0x0C, KernelFunction::any_al, flush_and_read},
};

}  // namespace

const KernelGroup console_group{"console", functions, setup};

}  // namespace vm
