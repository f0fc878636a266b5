#include "dos/api/process.h"

#include "dos/api/call.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"

namespace dos {

Status exec_with_parameters(FarPtr path, FarPtr parameters) {
  Regs r{};
  r.ax = 0x4B00;
  r.ds = path.seg;
  r.dx = path.off;
  r.es = parameters.seg;
  r.bx = parameters.off;
  intr(0x21, r);
  return call_detail::status_of(r);
}

namespace {
void fill_parameters(FarPtr at, FarPtr tail, uint16_t environment, FarPtr fcb1, FarPtr fcb2) {
  ExecParameters p(at);
  p.set_environment(environment);
  p.set_tail(tail);
  p.set_fcb1(fcb1);
  p.set_fcb2(fcb2);
}
}  // namespace

Status exec(FarPtr path, FarPtr tail, uint16_t environment, ExecBlock& block, FarPtr fcb1,
            FarPtr fcb2) {
  FarPtr at = far_of(&block);
  fill_parameters(at, tail, environment, fcb1, fcb2);
  return exec_with_parameters(path, at);
}

Status exec(FarPtr path, FarPtr tail, uint16_t environment) {
  auto block = alloc(1);
  if (!block) return Status(block.error());
  FarPtr at{0, block.value()};
  fill_parameters(at, tail, environment, FarPtr{0, 0}, FarPtr{0, 0});
  Status result = exec_with_parameters(path, at);
  free(block.value());
  return result;
}

void keep_resident(uint8_t code, uint16_t paragraphs) {
  Regs r{};
  r.ah = 0x31;
  r.al = code;
  r.dx = paragraphs;
  intr(0x21, r);
  exit(code);  // only if a handler swallowed the request
}

ReturnCode return_code() {
  Regs r{};
  r.ah = 0x4D;
  intr(0x21, r);
  return ReturnCode{r.al, TerminationKind(r.ah)};
}

uint16_t current_psp() {
  Regs r{};
  r.ah = 0x62;
  intr(0x21, r);
  return r.bx;
}

void set_current_psp(uint16_t psp) {
  Regs r{};
  r.ah = 0x50;
  r.bx = psp;
  intr(0x21, r);
}

}  // namespace dos
