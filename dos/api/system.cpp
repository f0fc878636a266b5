#include "dos/api/system.h"

namespace dos {

FarPtr get_vector(uint8_t n) {
  Regs r{};
  r.ah = 0x35;
  r.al = n;
  intr(0x21, r);
  return FarPtr{r.bx, r.es};
}

void set_vector(uint8_t n, FarPtr handler) {
  Regs r{};
  r.ah = 0x25;
  r.al = n;
  r.ds = handler.seg;
  r.dx = handler.off;
  intr(0x21, r);
}

Version version() {
  Regs r{};
  r.ah = 0x30;
  intr(0x21, r);
  return Version{r.al, r.ah, r.ax};
}

ExtendedError extended_error() {
  Regs r{};
  r.ah = 0x59;
  r.bx = 0;
  intr(0x21, r);
  return ExtendedError{r.ax, r.bh, r.bl, r.ch};
}

char switch_char() {
  Regs r{};
  r.ax = 0x3700;
  intr(0x21, r);
  return char(r.dl);
}

void set_switch_char(char c) {
  Regs r{};
  r.ax = 0x3701;
  r.dl = uint8_t(c);
  intr(0x21, r);
}

bool break_checking() {
  Regs r{};
  r.ax = 0x3300;
  intr(0x21, r);
  return r.dl != 0;
}

void set_break_checking(bool on) {
  Regs r{};
  r.ax = 0x3301;
  r.dl = on ? 1 : 0;
  intr(0x21, r);
}

FarPtr list_of_lists() {
  Regs r{};
  r.ah = 0x52;
  intr(0x21, r);
  return FarPtr{r.bx, r.es};
}

uint16_t first_mcb() {
  return peek16(list_of_lists() + uint16_t(-2));
}

uint8_t windows_mode() {
  Regs r{};
  r.ax = 0x1600;
  intr(0x2F, r);
  return r.al;
}

}  // namespace dos
