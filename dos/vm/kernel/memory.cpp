// Memory group: allocate (48h), free (49h), resize (4Ah) on the memory control block chain,
// first fit, blocks owned by the current process.
#include <cstdio>
#include <string>

#include "dos/vm/executor.h"
#include "dos/vm/kernel/blocks.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

// Walks the chain; stops with memory_blocks_destroyed at a damaged block instead of
// wandering through memory.
class ChainWalk {
 public:
  explicit ChainWalk(Machine& m) : m_(m), mcb_(mcb_at(m.memory(), m.first_mcb())) {}
  bool valid() const {
    return mcb_.valid() && mcb_.segment() < m_.settings().memory_top &&
           uint32_t(mcb_.data_segment()) + mcb_.paragraphs() <= m_.settings().memory_top;
  }
  Mcb& block() { return mcb_; }
  // False at the end of the chain or at a damaged block (then valid() is false).
  bool advance() {
    if (mcb_.last()) return false;
    mcb_ = mcb_.next();
    return valid();
  }

 private:
  Machine& m_;
  Mcb mcb_;
};

bool next_is_free(Machine& m, const Mcb& b) {
  if (b.last()) return false;
  Mcb n = b.next();
  return n.valid() && n.free() &&
         uint32_t(n.data_segment()) + n.paragraphs() <= m.settings().memory_top;
}

// Joins the free blocks that follow b into b.
void absorb_free_successors(Machine& m, Mcb& b) {
  while (next_is_free(m, b)) {
    Mcb n = b.next();
    b.set_paragraphs(uint16_t(b.paragraphs() + 1 + n.paragraphs()));
    b.set_kind(n.kind());
  }
}

// Cuts b to paragraphs, making the rest a free block of its own.
void split(Machine& m, Mcb& b, uint16_t paragraphs) {
  if (b.paragraphs() <= paragraphs) return;
  Mcb rest = mcb_at(m.memory(), uint16_t(b.data_segment() + paragraphs));
  rest.set_kind(b.kind());
  rest.set_owner(Mcb::free_owner);
  rest.set_paragraphs(uint16_t(b.paragraphs() - paragraphs - 1));
  for (uint8_t i = 0; i < Mcb::name_length; ++i) rest.set_name_char(i, 0);
  b.set_kind(Mcb::kind_middle);
  b.set_paragraphs(paragraphs);
  absorb_free_successors(m, rest);
}

void forget_code_in(Machine& m, uint16_t from_segment, uint32_t paragraphs) {
  uint32_t from = uint32_t(from_segment) << 4;
  m.executor().drop_traps(from, from + (paragraphs << 4));
}

// The block whose data starts at segment, if it is one of the chain's.
bool find_block(Machine& m, uint16_t segment, Mcb& found) {
  ChainWalk walk(m);
  if (!walk.valid()) return false;
  do {
    if (walk.block().data_segment() == segment) {
      found = walk.block();
      return true;
    }
  } while (walk.advance());
  return false;
}

}  // namespace

BlockAnswer allocate_block(Machine& m, uint16_t paragraphs, uint16_t owner) {
  BlockAnswer answer;
  ChainWalk walk(m);
  if (!walk.valid()) return BlockAnswer{Error::memory_blocks_destroyed};
  do {
    Mcb& b = walk.block();
    if (!b.free()) continue;
    absorb_free_successors(m, b);
    if (b.paragraphs() >= paragraphs) {
      split(m, b, paragraphs);
      b.set_owner(owner);
      return BlockAnswer{Error::none, b.data_segment(), 0};
    }
    answer.largest = std::max(answer.largest, b.paragraphs());
  } while (walk.advance());
  if (!walk.valid()) return BlockAnswer{Error::memory_blocks_destroyed};
  answer.error = Error::insufficient_memory;
  return answer;
}

BlockAnswer largest_free_block(Machine& m) {
  BlockAnswer a = allocate_block(m, 0xFFFF, 0);
  if (a.error == Error::none) {  // a whole megabyte of conventional memory cannot exist
    free_block(m, a.segment);
    a.largest = 0xFFFF;
  }
  return a;
}

Error free_block(Machine& m, uint16_t segment) {
  Mcb b = mcb_at(m.memory(), 0);
  if (!find_block(m, segment, b)) return Error::invalid_block;
  b.set_owner(Mcb::free_owner);
  forget_code_in(m, segment, b.paragraphs());
  return Error::none;
}

BlockAnswer resize_block(Machine& m, uint16_t segment, uint16_t paragraphs) {
  Mcb b = mcb_at(m.memory(), 0);
  if (!find_block(m, segment, b)) return BlockAnswer{Error::invalid_block};
  uint16_t old_size = b.paragraphs();
  if (paragraphs <= old_size) {
    split(m, b, paragraphs);
    forget_code_in(m, uint16_t(segment + paragraphs), old_size - paragraphs);
    return BlockAnswer{Error::none, segment, 0};
  }
  // Growing: count what the free blocks behind would give before touching the chain, so a
  // refused request leaves the block as it was.
  uint32_t available = old_size;
  for (Mcb n = b; next_is_free(m, n); n = n.next()) available += 1 + n.next().paragraphs();
  if (available < paragraphs) {
    return BlockAnswer{Error::insufficient_memory, 0,
                       uint16_t(std::min<uint32_t>(available, 0xFFFF))};
  }
  absorb_free_successors(m, b);
  split(m, b, paragraphs);
  return BlockAnswer{Error::none, segment, 0};
}

void free_blocks_of(Machine& m, uint16_t owner) {
  ChainWalk walk(m);
  if (!walk.valid()) return;
  do {
    Mcb& b = walk.block();
    if (b.owner() == owner) {
      b.set_owner(Mcb::free_owner);
      forget_code_in(m, b.data_segment(), b.paragraphs());
    }
  } while (walk.advance());
}

namespace {

void allocate(Machine& m, Regs& r) {  // 48h
  refuse_stack_in_free_memory(m, r, "allocating memory");
  BlockAnswer a = allocate_block(m, r.bx, m.current_psp());
  if (a.error != Error::none) {
    fail(r, a.error);
    r.bx = a.largest;
    return;
  }
  r.ax = a.segment;
  succeed(r);
}

void release(Machine& m, Regs& r) {  // 49h
  Error e = free_block(m, r.es);
  if (e != Error::none) return fail(r, e);
  succeed(r);
}

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// A block that holds a running program's working state cannot shrink below it: a child
// started next would be loaded over the program's instance and stack. DOS would let that
// happen and crash later; the machine ends the process that asked, saying why.
void refuse_cutting_off_a_program(Machine& m, uint16_t segment, uint16_t paragraphs) {
  Mcb b = mcb_at(m.memory(), 0);
  if (!find_block(m, segment, b) || paragraphs >= b.paragraphs()) return;
  uint32_t from = uint32_t(segment) << 4;
  uint32_t to = from + (uint32_t(b.paragraphs()) << 4);
  uint32_t new_end = from + (uint32_t(paragraphs) << 4);
  const Executor::RunningProgram* cut = m.executor().program_cut_off(from, to, new_end);
  if (!cut) return;
  uint32_t needed = (cut->to - from + 15) / 16;
  m.fault("resizing the memory block at " + hex4(segment) + " to " + hex4(paragraphs) +
          "h paragraphs would cut off the working state of the running program " + cut->name +
          ", which needs " + hex4(uint16_t(std::min<uint32_t>(needed, 0xFFFF))) +
          "h paragraphs of it");
}

// A program may shrink its block below its stack and move the stack afterwards (a launcher
// does, before it starts anything); the stack is lost only when memory is handed out or a
// child is loaded while it still lies there.
void refuse_stack_in_free_memory_at(Machine& m, const Regs& r, const char* doing) {
  uint32_t stack = (uint32_t(r.ss) << 4) + r.sp;
  for (ChainWalk w(m); w.valid();) {
    Mcb& b = w.block();
    uint32_t from = uint32_t(b.data_segment()) << 4;
    uint32_t to = from + (uint32_t(b.paragraphs()) << 4);
    if (stack >= from && stack < to) {
      if (!b.free()) return;
      m.fault(std::string(doing) +
              " would overwrite the working state of the running program: its stack at " +
              hex4(r.ss) + ":" + hex4(r.sp) + " lies in memory it gave back");
    }
    if (!w.advance()) return;
  }
}

void resize(Machine& m, Regs& r) {  // 4Ah
  refuse_cutting_off_a_program(m, r.es, r.bx);
  BlockAnswer a = resize_block(m, r.es, r.bx);
  if (a.error != Error::none) {
    fail(r, a.error);
    if (a.error == Error::insufficient_memory) r.bx = a.largest;
    return;
  }
  succeed(r);
}

constexpr KernelFunction functions[] = {
    {0x48, KernelFunction::any_al, allocate},
    {0x49, KernelFunction::any_al, release},
    {0x4A, KernelFunction::any_al, resize},
};

}  // namespace

const KernelGroup memory_group{"memory", functions, nullptr};

void refuse_stack_in_free_memory(Machine& m, const Regs& r, const char* doing) {
  refuse_stack_in_free_memory_at(m, r, doing);
}

}  // namespace vm
