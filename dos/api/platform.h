// The primitives every place (virtual machine, real mode) supplies. Everything else in dos/api
// -- structure views, typed calls -- is built on these, and program code reaches the platform
// through nothing else.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dos {

// Register set as a DOS program sees it. Byte halves alias their words (little-endian, as on
// the 8086); the GNU anonymous-struct extension is fine for both compilers we use.
struct Regs {
  union {
    uint16_t ax;
    struct { uint8_t al, ah; };
  };
  union {
    uint16_t bx;
    struct { uint8_t bl, bh; };
  };
  union {
    uint16_t cx;
    struct { uint8_t cl, ch; };
  };
  union {
    uint16_t dx;
    struct { uint8_t dl, dh; };
  };
  uint16_t si, di, bp, sp;
  uint16_t ds, es, ss, cs, ip;
  uint16_t flags;

  static constexpr uint16_t carry_flag = 0x0001;
  static constexpr uint16_t zero_flag = 0x0040;
  static constexpr uint16_t interrupt_flag = 0x0200;
  static constexpr uint16_t direction_flag = 0x0400;

  bool carry() const { return (flags & carry_flag) != 0; }
  void set_carry(bool on) { flags = on ? (flags | carry_flag) : (flags & ~carry_flag); }
  bool zero() const { return (flags & zero_flag) != 0; }
  void set_zero(bool on) { flags = on ? (flags | zero_flag) : (flags & ~zero_flag); }
};

// A real-mode address. Field order is the order in memory (offset word, then segment word), so
// a FarPtr can be copied to and from interrupt vectors and far jump operands byte for byte.
struct FarPtr {
  uint16_t off;
  uint16_t seg;
  constexpr uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
  constexpr FarPtr operator+(uint16_t n) const { return FarPtr{uint16_t(off + n), seg}; }
  constexpr bool operator==(const FarPtr&) const = default;
};

// Software interrupt n with the register set r, as an INT instruction would do it: through the
// vector table, so every installed handler sees the call. On return r holds the registers as
// the handler left them. DS and ES are passed; CS, IP, SS and SP of r are ignored on the way in.
void intr(uint8_t n, Regs& r);

// Far memory access. Addresses wrap at 1 MiB as on an 8086 with A20 off... except where the
// machine says otherwise; programs must not rely on the wrap.
uint8_t peek8(FarPtr p);
uint16_t peek16(FarPtr p);
uint32_t peek32(FarPtr p);
void poke8(FarPtr p, uint8_t v);
void poke16(FarPtr p, uint16_t v);
void poke32(FarPtr p, uint32_t v);
void copy_from_far(void* dst, FarPtr src, uint16_t n);
void copy_to_far(FarPtr dst, const void* src, uint16_t n);
void far_copy(FarPtr dst, FarPtr src, uint16_t n);  // overlapping ranges behave like memmove
void far_fill(FarPtr dst, uint8_t value, uint16_t n);

// The far address of the program's own data: its instance object, and in real mode its stack.
// Buffers and names handed to DOS (DS:DX and the like) must be in the program's instance
// object or in a DOS memory block; the virtual machine faults the program otherwise, so keep
// them there and not in locals or string literals.
FarPtr far_of(const void* p);

// The segment of the running program's image (CS = DS = PSP segment for a .COM program).
uint16_t own_segment();

// ---- Code entries: handlers, gates and return points written in C++ ----

// What happens after an entry's function returns.
struct Next {
  enum class Kind : uint8_t { iret, jump };
  Kind kind;
  FarPtr target;
  // Return from the interrupt: pop IP, CS and flags from the stack, keeping the carry and zero
  // flags that the handler left in the register set (as DOS's own INT 21h returns them).
  static constexpr Next ret() { return Next{Kind::iret, FarPtr{0, 0}}; }
  // Continue at target with the register set as it now is and the stack untouched: how a
  // handler passes a call on to the previous owner of a vector.
  static constexpr Next jump(FarPtr to) { return Next{Kind::jump, to}; }
};

// r holds the registers at the moment control reached the entry: CS:IP is the entry itself,
// SS:SP the caller's stack (with the INT frame on it when the entry was reached through INT).
using EntryFn = Next (*)(void* self, Regs& r);

// Code bytes of one entry. An EntrySlot lives in the program's instance object (so it is in DOS
// memory, at a far address that can be stored in a vector or a jump operand). Its content is
// owned by the place: a trap in the virtual machine, a call to a common thunk in real mode.
struct EntrySlot {
  uint8_t code[16];
};

// Makes slot an entry that calls fn(self, regs) and returns its far address.
FarPtr make_entry(EntrySlot& slot, EntryFn fn, void* self);

// Transfers control to target with r (CS:IP become target) as a far jump would, and returns
// when control next arrives at return_point -- a slot made with make_return_point -- with the
// registers as they are there. Used to start code that ends by jumping to an address we gave it
// (an embedded program's rewritten exit gate).
Regs run_until(FarPtr target, const Regs& r, EntrySlot& return_point);
FarPtr make_return_point(EntrySlot& slot);

// Transfers control to target with r, never to come back (a jump to an exit gate).
[[noreturn]] void jump(FarPtr target, const Regs& r);

// Ends the process through DOS (INT 21h function 4Ch).
[[noreturn]] void exit(uint8_t code);

}  // namespace dos
