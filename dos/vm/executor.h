// Control transfer: the machine executes only the bytes that move control (EAh, E9h, EBh, CDh,
// CFh, CBh) and the trap (0Fh 0Bh) that enters native code; anything else faults the process.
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
  FarPtr add_trap(FarPtr where, TrapHandler handler, uint16_t own_segment);
  FarPtr add_return_point(FarPtr where);
  uint32_t return_point_id(FarPtr where) const;  // 0 when where holds no return point
  // Forgets the traps in [from, to) (linear), when the memory holding them is released.
  void drop_traps(uint32_t from, uint32_t to);

  // Native code context.
  bool in_native_code() const { return !activations_.empty(); }
  uint16_t own_segment() const;
  FarPtr far_of(const void* p);

  // The first bytes of the trap area and the return trap of interrupt(), set at boot.
  void set_interrupt_return(FarPtr where);

  // A native activation: the stack it was entered with and the segment of its program.
  struct Activation {
    FarPtr stack;
    uint16_t own_segment;
  };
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
    uint32_t id = 0;   // return_point
  };
  enum class TrapKind { handler, interrupt_return, return_point };
  struct Trap {
    TrapKind kind;
    uint32_t linear;
    TrapHandler handler;
    uint16_t own_segment;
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
  uint32_t interrupt_return_id_ = 0;
  std::vector<Activation> activations_;
  int depth_ = 0;  // nested executor loops on the host stack
};

}  // namespace vm
