// The dos/api primitives for programs running in the virtual machine.
#include "dos/api/platform.h"

#include "dos/api/ports.h"

#include <cstdio>
#include <cstdlib>

#include "dos/vm/bios/bios.h"
#include "dos/vm/executor.h"
#include "dos/vm/machine.h"
#include "dos/vm/ports.h"
#include "dos/vm/unwind.h"

namespace dos {

namespace {

vm::Machine& machine() {
  vm::Machine* m = vm::Machine::running();
  if (!m) {
    std::fputs("vdos: a program called DOS outside a running machine\n", stderr);
    std::abort();
  }
  return *m;
}

vm::Memory& memory() {
  return machine().memory();
}

// SS = 0 in a register set given to jump or run_until means: stay on the current stack.
Regs with_stack(const Regs& r) {
  Regs out = r;
  if (out.ss == 0) {
    FarPtr stack = machine().executor().current_stack();
    out.ss = stack.seg;
    out.sp = stack.off;
  }
  return out;
}

}  // namespace

void intr(uint8_t n, Regs& r) {
  machine().interrupt(n, r);
}

uint8_t peek8(FarPtr p) {
  return memory().read8(p);
}
uint16_t peek16(FarPtr p) {
  return memory().read16(p);
}
uint32_t peek32(FarPtr p) {
  return memory().read32(p);
}
void poke8(FarPtr p, uint8_t v) {
  memory().write8(p, v);
}
void poke16(FarPtr p, uint16_t v) {
  memory().write16(p, v);
}
void poke32(FarPtr p, uint32_t v) {
  memory().write32(p, v);
}
void copy_from_far(void* dst, FarPtr src, uint16_t n) {
  memory().read(src, dst, n);
}
void copy_to_far(FarPtr dst, const void* src, uint16_t n) {
  memory().write(dst, src, n);
}
void far_copy(FarPtr dst, FarPtr src, uint16_t n) {
  memory().move(dst, src, n);
}
void far_fill(FarPtr dst, uint8_t value, uint16_t n) {
  memory().fill(dst, value, n);
}

FarPtr far_of(const void* p) {
  return machine().executor().far_of(p);
}
uint16_t own_segment() {
  return machine().executor().own_segment();
}

FarPtr make_entry(EntrySlot& slot, EntryFn fn, void* self) {
  vm::Executor& e = machine().executor();
  return e.add_trap(
      far_of(&slot), [fn, self](Regs& r) { return fn(self, r); }, e.own_segment(),
      e.current_interrupt_return());
}

FarPtr make_return_point(EntrySlot& slot) {
  return machine().executor().add_return_point(far_of(&slot));
}

Regs run_until(FarPtr target, const Regs& r, EntrySlot& return_point) {
  vm::Machine& m = machine();
  uint32_t id = m.executor().return_point_id(far_of(&return_point));
  if (!id) m.fault("run_until was given a slot that is not a return point");
  Regs start = with_stack(r);
  start.cs = target.seg;
  start.ip = target.off;
  return m.executor().run_until(start, id);
}

void jump(FarPtr target, const Regs& r) {
  Regs to = with_stack(r);
  to.cs = target.seg;
  to.ip = target.off;
  throw vm::JumpTo{to};
}

uint8_t inport(uint16_t port) {
  return machine().bios().ports().read8(port);
}
uint16_t inport_word(uint16_t port) {
  return machine().bios().ports().read16(port);
}
void outport(uint16_t port, uint8_t value) {
  machine().bios().ports().write8(port, value);
}
void outport_word(uint16_t port, uint16_t value) {
  machine().bios().ports().write16(port, value);
}

void exit(uint8_t code) {
  Regs r{};
  r.ax = uint16_t(0x4C00 | code);
  intr(0x21, r);
  machine().fault("a handler of INT 21h let function 4Ch return");
}

}  // namespace dos
