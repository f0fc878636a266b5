// Control transfer: the machine executes only the bytes that move control (EAh, E9h, EBh, CDh,
// CFh, CBh), the trap (0Fh 0Bh) that enters native code, and POP CS:[disp16] (2Eh 8Fh 06h),
// with which a command interpreter's INT 2Eh entry stores its caller's return address before
// its trap; anything else faults the process.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/vm/machine.h"

namespace vm {

class Executor {
 public:
  explicit Executor(Machine& m);

  // INT n from native code, on the stack of the running native code.
  void interrupt(uint8_t n, Regs& r);
  // Runs from start until control reaches the return point return_id.
  Regs run_until(const Regs& start, uint32_t return_id);
  // Runs a process from its entry registers; it ends only by termination (an exception).
  [[noreturn]] void run_process(const Regs& start);

  // Trap code at where, calling handler; own_segment is what own_segment() and far_of() use
  // inside it (0: the caller's).
  FarPtr add_trap(FarPtr where, TrapHandler handler, uint16_t own_segment,
                  FarPtr interrupt_return = FarPtr{0, 0});
  FarPtr add_return_point(FarPtr where);
  uint32_t return_point_id(FarPtr where) const;  // 0 when where holds no return point
  // Forgets the traps in [from, to) (linear), when the memory holding them is released.
  void drop_traps(uint32_t from, uint32_t to);

  // Native code context.
  bool in_native_code() const { return !activations_.empty(); }
  uint16_t own_segment() const;
  // The stack the running native code's INT calls use.
  FarPtr current_stack() const;
  FarPtr far_of(const void* p);

  // Writes an interrupt-return trap at where: the machine's own (for kernel code) at boot, and
  // one behind each program's image.
  void write_interrupt_return(FarPtr where);
  void set_kernel_interrupt_return(FarPtr where);
  FarPtr current_interrupt_return() const;

  // A native activation: the stack it was entered with, the segment of its program, and where
  // its INT calls return to (inside the program's segment, so a handler sees the caller's CS).
  // A handler's live register set: its INT calls use the SS:SP it sets there (a handler may
  // switch stacks).
  struct Activation {
    FarPtr stack;
    uint16_t own_segment;
    FarPtr interrupt_return;
    const Regs* live = nullptr;
  };
  // A program running in native code: its working state (image and instance object) lies in
  // [from, to) of linear memory, inside its process's memory block.
  struct RunningProgram {
    std::string name;
    uint32_t from;
    uint32_t to;
  };
  // The running program whose working state a memory block [from, to) would lose beyond
  // new_end, or null.
  const RunningProgram* program_cut_off(uint32_t from, uint32_t to, uint32_t new_end) const;

  class ActivationScope {
   public:
    ActivationScope(Executor& e, Activation a) : e_(e) { e_.activations_.push_back(a); }
    ~ActivationScope() { e_.activations_.pop_back(); }
    ActivationScope(const ActivationScope&) = delete;
    ActivationScope& operator=(const ActivationScope&) = delete;

   private:
    Executor& e_;
  };

 private:
  enum class StopKind { never, interrupt_return, return_point };
  struct Stop {
    StopKind kind;
    FarPtr stack;      // interrupt_return: SS:SP the caller had before the frame
    FarPtr back_to{};  // interrupt_return: the return address in the frame
    uint32_t id = 0;   // return_point
  };
  enum class TrapKind { handler, return_point };
  struct Trap {
    TrapKind kind;
    uint32_t linear;
    TrapHandler handler;
    uint16_t own_segment;
    FarPtr interrupt_return;
  };

  Regs execute(Regs cpu, const Stop& stop);
  // Runs one trap; true when the stop condition is met.
  bool trap(Regs& cpu, const Stop& stop);
  void native_trap(Regs& cpu, const Trap& t);
  void program_trap(Regs& cpu);
  void push16(Regs& cpu, uint16_t v);
  uint16_t pop16(Regs& cpu);
  [[noreturn]] void fault_at(const Regs& cpu, const std::string& what);
  uint32_t register_trap(FarPtr where, Trap t);

  Machine& m_;
  Memory& mem_;
  std::unordered_map<uint32_t, Trap> traps_;
  uint32_t next_id_ = 1;
  FarPtr kernel_interrupt_return_{};
  std::vector<Activation> activations_;
  std::vector<RunningProgram> running_programs_;
  int depth_ = 0;  // nested executor loops on the host stack
};

}  // namespace vm
