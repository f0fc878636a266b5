// System group: vectors (25h, 35h), version (30h), Ctrl-Break state (33h), switch character
// (37h), the list of lists (52h), and the multiplex interrupt's Windows check (INT 2Fh 1600h).
#include "dos/vm/kernel/kernel.h"

namespace vm {

namespace {

void set_vector(Machine& m, Regs& r) {
  m.set_vector(r.al, FarPtr{r.dx, r.ds});
}  // 25h

void get_vector(Machine& m, Regs& r) {  // 35h
  FarPtr v = m.get_vector(r.al);
  r.es = v.seg;
  r.bx = v.off;
}

void get_version(Machine& m, Regs& r) {  // 30h: 3.22 comes out as AX = 1603h
  r.al = m.settings().dos_version.major;
  r.ah = m.settings().dos_version.minor;
  r.bh = 0xFF;  // OEM number
  r.bl = 0;
  r.cx = 0;
}

constexpr uint8_t boot_drive_c = 3;
constexpr uint8_t unknown_subfunction = 0xFF;

void ctrl_break(Machine& m, Regs& r) {  // 33h
  switch (r.al) {
    case 0x00:
      r.dl = m.break_checking() ? 1 : 0;
      break;
    case 0x01:
      m.set_break_checking(r.dl != 0);
      break;
    case 0x02: {
      bool old = m.break_checking();
      m.set_break_checking(r.dl != 0);
      r.dl = old ? 1 : 0;
      break;
    }
    case 0x05:
      r.dl = boot_drive_c;
      break;
    case 0x06:  // the true version, DOS 5 and later
      if (m.settings().dos_version.major < 5) {
        r.al = unknown_subfunction;
        break;
      }
      r.bl = m.settings().dos_version.major;
      r.bh = m.settings().dos_version.minor;
      r.dl = 0;
      r.dh = 0;
      break;
    default:
      r.al = unknown_subfunction;
  }
}

void switch_char(Machine& m, Regs& r) {  // 37h
  switch (r.al) {
    case 0x00:
      r.al = 0;
      r.dl = uint8_t(m.switch_char());
      break;
    case 0x01:
      r.al = 0;
      m.set_switch_char(char(r.dl));
      break;
    default:
      r.al = unknown_subfunction;
  }
}

void list_of_lists(Machine& m, Regs& r) {  // 52h
  r.es = m.list_of_lists().seg;
  r.bx = m.list_of_lists().off;
}

// Windows enhanced mode reports its version 3.10 in AL and AH.
constexpr uint8_t windows_major = 0x03, windows_minor = 0x0A;

void setup(Machine& m) {
  m.install_kernel_interrupt(0x2F, [&m](Regs& r) {
    if (r.ax == 0x1600) {
      if (m.settings().windows_enhanced) {
        r.al = windows_major;
        r.ah = windows_minor;
      } else {
        r.al = 0;
      }
    }
    return dos::Next::ret();
  });
}

constexpr KernelFunction functions[] = {
    {0x25, KernelFunction::any_al, set_vector},  {0x30, KernelFunction::any_al, get_version},
    {0x33, KernelFunction::any_al, ctrl_break},  {0x35, KernelFunction::any_al, get_vector},
    {0x37, KernelFunction::any_al, switch_char}, {0x52, KernelFunction::any_al, list_of_lists},
};

}  // namespace

const KernelGroup system_group{"system", functions, setup};

}  // namespace vm
