// Small pieces every typed call is built from: a register set for one function, the INT 21h call
// itself, and DOS's answer (carry set: AX holds the error code).
#pragma once
#include <cstdint>

#include "dos/api/platform.h"
#include "dos/api/result.h"

namespace dos::call_detail {

inline Regs call(uint16_t ax) {
  Regs r{};
  r.ax = ax;
  return r;
}

inline Regs interrupt(uint8_t n, Regs r) {
  intr(n, r);
  return r;
}

inline Regs int21(Regs r) {
  return interrupt(0x21, r);
}

inline void point_ds_dx(Regs& r, FarPtr p) {
  r.ds = p.seg;
  r.dx = p.off;
}

inline Status status_of(const Regs& r) {
  return r.carry() ? Status(Error(r.ax)) : Status();
}

inline Result<uint16_t> ax_or_error(const Regs& r) {
  if (r.carry()) return Error(r.ax);
  return r.ax;
}

}  // namespace dos::call_detail
