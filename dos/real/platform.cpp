// The dos/api primitives for a .COM program running in real mode. Program code assumes
// CS = DS = ES = SS (the tiny model g++ -m16 compiles for); FS is ours for far access.
#include <cstddef>

#include "dos/api/platform.h"
#include "dos/api/ports.h"

extern "C" {
// The stack top below which an entry reached on a foreign stack runs (see thunks.cpp).
uint16_t dos_real_free_sp;
void dos_real_intr(uint32_t n, dos::Regs* r);
void dos_real_entry_thunk();
void dos_real_transfer(uint32_t frame, const void* launch, uint16_t* save_sp_to);
[[noreturn]] void dos_real_exit(uint32_t code);
uint32_t dos_real_enter(uint32_t seg, uint32_t off);
}

namespace dos {
namespace {

// What the entry thunk pushes on the caller's stack, lowest address first.
struct [[gnu::packed]] SavedState {
  uint16_t gs, fs, es, ds;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t flags;
  uint16_t slot_return;  // the slot's near call: slot + 3
};
static_assert(sizeof(SavedState) == 44);

// What the thunk's tail pops: resumes at cs:ip with these registers (an IRET frame ends it).
struct [[gnu::packed]] ResumeFrame {
  uint16_t gs, fs, es, ds;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
  uint16_t ip, cs, flags;
};
static_assert(sizeof(ResumeFrame) == 46);
constexpr uint16_t frame_without_iret = sizeof(ResumeFrame) - 6;

// An entry slot: E8 rel16 (near call to the thunk), then its data. A return point has no
// function; self then names the Regs that run_until fills, saved_sp its resume frame.
struct [[gnu::packed]] SlotData {
  EntryFn fn;
  void* self;
  uint16_t saved_sp;
};
constexpr uint16_t slot_call_size = 3;
static_assert(slot_call_size + sizeof(SlotData) <= sizeof(EntrySlot::code));

constexpr uint16_t status_flags = 0x0CD5;   // CF PF AF ZF SF DF OF
constexpr uint16_t control_flags = 0x0300;  // TF IF

uint16_t near_offset(const void* p) {
  return uint16_t(reinterpret_cast<uintptr_t>(p));
}

uint16_t current_flags() {
  uint16_t f;
  asm volatile("pushf\n\tpop %w0" : "=r"(f));
  return f;
}

uint16_t data_segment() {
  uint16_t s;
  asm volatile("mov %%ds, %w0" : "=r"(s));
  return s;
}

uint32_t replace_low(uint32_t wide, uint16_t low) {
  return (wide & 0xFFFF0000u) | low;
}

// Lowest offset for a linear address, so that accesses up to 64 KB - 16 stay in the segment.
FarPtr normalized(uint32_t linear) {
  return FarPtr{uint16_t(linear & 15), uint16_t(linear >> 4)};
}

// Chunks of at most this size keep normalized offsets inside the segment limit.
constexpr uint16_t copy_chunk = 0x8000;

void move_bytes(FarPtr dst, FarPtr src, uint16_t n, bool backwards) {
  uint32_t si = src.off, di = dst.off, cx = n;
  if (backwards) {
    si += n - 1;
    di += n - 1;
  }
  asm volatile(
      "pushw %%es\n\t"
      "mov %w[dseg], %%es\n\t"
      "mov %w[sseg], %%fs\n\t"
      "test %[back], %[back]\n\t"
      "jz 1f\n\t"
      "std\n"
      "1:\n\t"
      "rep movsb %%fs:(%%si), %%es:(%%di)\n\t"
      "cld\n\t"
      "popw %%es"
      : "+S"(si), "+D"(di), "+c"(cx)
      : [dseg] "r"(dst.seg), [sseg] "r"(src.seg), [back] "q"(uint8_t(backwards))
      : "memory", "cc");
}

void fill_bytes(FarPtr dst, uint8_t value, uint16_t n) {
  uint32_t di = dst.off, cx = n;
  asm volatile(
      "pushw %%es\n\t"
      "mov %w[dseg], %%es\n\t"
      "rep stosb %%al, %%es:(%%di)\n\t"
      "popw %%es"
      : "+D"(di), "+c"(cx)
      : [dseg] "r"(dst.seg), "a"(value)
      : "memory");
}

void copy_linear(uint32_t dst, uint32_t src, uint32_t n) {
  const bool backwards = dst > src && dst < src + n;
  while (n != 0) {
    const uint16_t chunk = uint16_t(n < copy_chunk ? n : copy_chunk);
    n -= chunk;
    if (backwards) {
      move_bytes(normalized(dst + n), normalized(src + n), chunk, true);
    } else {
      move_bytes(normalized(dst), normalized(src), chunk, false);
      dst += chunk;
      src += chunk;
    }
  }
}

Regs regs_of(const SavedState& s, uint16_t ss, uint16_t caller_sp) {
  Regs r{};
  r.ax = uint16_t(s.eax);
  r.bx = uint16_t(s.ebx);
  r.cx = uint16_t(s.ecx);
  r.dx = uint16_t(s.edx);
  r.si = uint16_t(s.esi);
  r.di = uint16_t(s.edi);
  r.bp = uint16_t(s.ebp);
  r.sp = caller_sp;
  r.ds = s.ds;
  r.es = s.es;
  r.ss = ss;
  r.cs = own_segment();
  r.ip = uint16_t(s.slot_return - slot_call_size);
  r.flags = s.flags;
  return r;
}

// The registers of r; the high halves of the 32-bit registers come from base.
ResumeFrame frame_of(const Regs& r, const SavedState& base) {
  ResumeFrame f{};
  f.gs = base.gs;
  f.fs = base.fs;
  f.es = r.es;
  f.ds = r.ds;
  f.edi = replace_low(base.edi, r.di);
  f.esi = replace_low(base.esi, r.si);
  f.ebp = replace_low(base.ebp, r.bp);
  f.ebx = replace_low(base.ebx, r.bx);
  f.edx = replace_low(base.edx, r.dx);
  f.ecx = replace_low(base.ecx, r.cx);
  f.eax = replace_low(base.eax, r.ax);
  return f;
}

uint32_t stack_address(uint16_t ss, uint16_t sp) {
  return (uint32_t(ss) << 16) | sp;
}

// A return point was reached: hand the registers to run_until and resume its frame.
uint32_t return_to_run_until(uint16_t slot, SlotData& d, const Regs& r) {
  if (d.saved_sp == 0) dos_real_exit(255);  // nobody waits here: no sane way on
  *static_cast<Regs*>(d.self) = r;
  const uint16_t sp = d.saved_sp;
  d.saved_sp = 0;
  __builtin_memcpy(reinterpret_cast<uint8_t*>(uintptr_t(slot)) + slot_call_size, &d, sizeof d);
  return stack_address(own_segment(), sp);
}

SlotData slot_data(uint16_t slot) {
  SlotData d;
  __builtin_memcpy(&d, reinterpret_cast<const uint8_t*>(uintptr_t(slot)) + slot_call_size,
                   sizeof d);
  return d;
}

}  // namespace

void intr(uint8_t n, Regs& r) {
  dos_real_intr(n, &r);
}

uint8_t peek8(FarPtr p) {
  uint8_t v;
  copy_from_far(&v, p, 1);
  return v;
}
uint16_t peek16(FarPtr p) {
  uint16_t v;
  copy_from_far(&v, p, 2);
  return v;
}
uint32_t peek32(FarPtr p) {
  uint32_t v;
  copy_from_far(&v, p, 4);
  return v;
}
void poke8(FarPtr p, uint8_t v) {
  copy_to_far(p, &v, 1);
}
void poke16(FarPtr p, uint16_t v) {
  copy_to_far(p, &v, 2);
}
void poke32(FarPtr p, uint32_t v) {
  copy_to_far(p, &v, 4);
}

void copy_from_far(void* dst, FarPtr src, uint16_t n) {
  copy_linear(far_of(dst).linear(), src.linear(), n);
}
void copy_to_far(FarPtr dst, const void* src, uint16_t n) {
  copy_linear(dst.linear(), far_of(src).linear(), n);
}
void far_copy(FarPtr dst, FarPtr src, uint16_t n) {
  copy_linear(dst.linear(), src.linear(), n);
}

void far_fill(FarPtr dst, uint8_t value, uint16_t n) {
  uint32_t at = dst.linear();
  while (n != 0) {
    const uint16_t chunk = n < copy_chunk ? n : copy_chunk;
    fill_bytes(normalized(at), value, chunk);
    at += chunk;
    n -= chunk;
  }
}

FarPtr far_of(const void* p) {
  return FarPtr{near_offset(p), data_segment()};
}

uint16_t own_segment() {
  uint16_t s;
  asm volatile("mov %%cs, %w0" : "=r"(s));
  return s;
}

FarPtr make_entry(EntrySlot& slot, EntryFn fn, void* self) {
  const uint16_t at = near_offset(&slot);
  const uint16_t thunk = near_offset(reinterpret_cast<const void*>(&dos_real_entry_thunk));
  const uint16_t rel = uint16_t(thunk - (at + slot_call_size));
  const SlotData d{fn, self, 0};
  slot.code[0] = 0xE8;
  __builtin_memcpy(&slot.code[1], &rel, 2);
  __builtin_memcpy(&slot.code[slot_call_size], &d, sizeof d);
  return FarPtr{at, own_segment()};
}

FarPtr make_return_point(EntrySlot& slot) {
  return make_entry(slot, nullptr, nullptr);
}

namespace {

// The frame that starts target with r. Control flags stay ours, so a register set that was
// never filled in does not leave interrupts off.
ResumeFrame launch_frame(FarPtr target, const Regs& r) {
  ResumeFrame f = frame_of(r, SavedState{});
  f.ip = target.off;
  f.cs = target.seg;
  f.flags = uint16_t((r.flags & status_flags) | (current_flags() & control_flags));
  return f;
}

// r.ss = 0 means "stay on the current stack": segment 0 holds the vector table, never a stack.
void transfer(FarPtr target, const Regs& r, uint16_t* save_sp_to) {
  const ResumeFrame f = launch_frame(target, r);
  uint32_t frame = 0;
  if (r.ss != 0) {
    const uint16_t sp = uint16_t(r.sp - sizeof f);
    copy_to_far(FarPtr{sp, r.ss}, &f, sizeof f);
    frame = stack_address(r.ss, sp);
  }
  dos_real_transfer(frame, &f, save_sp_to);
}

}  // namespace

Regs run_until(FarPtr target, const Regs& r, EntrySlot& return_point) {
  Regs out{};
  const uint16_t slot = near_offset(&return_point);
  SlotData d = slot_data(slot);
  d.self = &out;
  __builtin_memcpy(&return_point.code[slot_call_size], &d, sizeof d);
  auto* saved_sp = reinterpret_cast<uint16_t*>(&return_point.code[slot_call_size] +
                                               offsetof(SlotData, saved_sp));
  const uint16_t free_sp = dos_real_free_sp;
  transfer(target, r, saved_sp);
  dos_real_free_sp = free_sp;
  return out;
}

void jump(FarPtr target, const Regs& r) {
  transfer(target, r, nullptr);
  __builtin_unreachable();
}

void exit(uint8_t code) {
  dos_real_exit(code);
}

uint8_t inport(uint16_t port) {
  uint8_t v;
  asm volatile("inb %w1, %b0" : "=a"(v) : "Nd"(port));
  return v;
}
uint16_t inport_word(uint16_t port) {
  uint16_t v;
  asm volatile("inw %w1, %w0" : "=a"(v) : "Nd"(port));
  return v;
}
void outport(uint16_t port, uint8_t value) {
  asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port));
}
void outport_word(uint16_t port, uint16_t value) {
  asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port));
}

}  // namespace dos

// Runs the entry whose state the thunk saved at seg:off; returns where to resume.
extern "C" uint32_t dos_real_enter(uint32_t seg, uint32_t off) {
  using namespace dos;
  SavedState s;
  copy_from_far(&s, FarPtr{uint16_t(off), uint16_t(seg)}, sizeof s);
  const uint16_t slot = uint16_t(s.slot_return - slot_call_size);
  SlotData d = slot_data(slot);
  Regs r = regs_of(s, uint16_t(seg), uint16_t(off + sizeof s));
  if (d.fn == nullptr) return return_to_run_until(slot, d, r);

  const Next next = d.fn(d.self, r);
  ResumeFrame f = frame_of(r, s);
  uint16_t size = sizeof f;
  if (next.kind == Next::Kind::iret) {
    // The caller's own IRET frame is at SS:SP: keep its flags but for carry and zero.
    const FarPtr flags_word{uint16_t(r.sp + 4), r.ss};
    constexpr uint16_t answer = Regs::carry_flag | Regs::zero_flag;
    poke16(flags_word, uint16_t((peek16(flags_word) & ~answer) | (r.flags & answer)));
    size = frame_without_iret;
  } else {
    f.ip = next.target.off;
    f.cs = next.target.seg;
    f.flags = r.flags;
  }
  const uint16_t sp = uint16_t(r.sp - size);
  copy_to_far(FarPtr{sp, r.ss}, &f, size);
  return stack_address(r.ss, sp);
}
