#include "dos/api/memory.h"

#include "dos/api/call.h"
#include "dos/api/platform.h"

namespace dos {

Result<uint16_t> alloc(uint16_t paragraphs, uint16_t* largest) {
  Regs r{};
  r.ah = 0x48;
  r.bx = paragraphs;
  intr(0x21, r);
  if (!r.carry()) return r.ax;
  if (largest) *largest = r.bx;
  return Error(r.ax);
}

uint16_t largest_free_block() {
  uint16_t largest = 0;
  auto block = alloc(0xFFFF, &largest);
  if (block) {  // only possible where a whole megabyte is free; give it back
    free(block.value());
    return 0xFFFF;
  }
  return largest;
}

Status free(uint16_t segment) {
  Regs r{};
  r.ah = 0x49;
  r.es = segment;
  intr(0x21, r);
  return call_detail::status_of(r);
}

Status resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  Regs r{};
  r.ah = 0x4A;
  r.es = segment;
  r.bx = paragraphs;
  intr(0x21, r);
  if (!r.carry()) return Status();
  if (largest) *largest = r.bx;
  return Status(Error(r.ax));
}

}  // namespace dos
