#include "dos/vm/executor.h"

#include <cstdio>
#include <string>

#include "dos/vm/program_file.h"
#include "dos/vm/unwind.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

// Nothing changes in the machine without a trap (there are no hardware interrupts), so this
// many transfers in a row without one is a loop that would never end.
constexpr uint32_t max_transfers_without_trap = 1u << 20;
// Native code nests executor loops on the host stack; a handler that calls itself for ever
// must fault the process before the host's stack runs out.
constexpr int max_depth = 200;
// Room kept free for the stack between a program's instance and SS:SP.
constexpr uint32_t stack_reserve = 0x800;

constexpr uint16_t flags_kept_by_handlers = Regs::carry_flag | Regs::zero_flag;
constexpr uint16_t trap_flag = 0x0100;

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

std::string hex2(uint8_t v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

}  // namespace

Executor::Executor(Machine& m) : m_(m), mem_(m.memory()) {}

void Executor::push16(Regs& cpu, uint16_t v) {
  cpu.sp = uint16_t(cpu.sp - 2);
  mem_.write16(FarPtr{cpu.sp, cpu.ss}, v);
}

uint16_t Executor::pop16(Regs& cpu) {
  uint16_t v = mem_.read16(FarPtr{cpu.sp, cpu.ss});
  cpu.sp = uint16_t(cpu.sp + 2);
  return v;
}

void Executor::fault_at(const Regs& cpu, const std::string& what) {
  m_.fault("at " + hex4(cpu.cs) + ":" + hex4(cpu.ip) + ": " + what);
}

uint32_t Executor::register_trap(FarPtr where, Trap t) {
  uint32_t id = next_id_++;
  t.linear = Memory::linear(where);
  uint8_t code[7] = {
      trap_layout::opcode[0],
      trap_layout::opcode[1],
      t.kind == TrapKind::return_point ? trap_layout::kind_return_point : trap_layout::kind_native,
      uint8_t(id),
      uint8_t(id >> 8),
      uint8_t(id >> 16),
      uint8_t(id >> 24)};
  mem_.write(where, code, sizeof code);
  // A slot rewritten in place replaces what it held.
  std::erase_if(traps_, [&](const auto& e) { return e.second.linear == t.linear; });
  traps_.emplace(id, std::move(t));
  return id;
}

FarPtr Executor::add_trap(FarPtr where, TrapHandler handler, uint16_t own_segment,
                          FarPtr interrupt_return) {
  register_trap(where,
                Trap{TrapKind::handler, 0, std::move(handler), own_segment, interrupt_return});
  return where;
}

FarPtr Executor::add_return_point(FarPtr where) {
  register_trap(where, Trap{TrapKind::return_point, 0, nullptr, 0, {}});
  return where;
}

void Executor::write_interrupt_return(FarPtr where) {
  const uint8_t code[3] = {trap_layout::opcode[0], trap_layout::opcode[1],
                           trap_layout::kind_interrupt_return};
  mem_.write(where, code, sizeof code);
}

void Executor::set_kernel_interrupt_return(FarPtr where) {
  write_interrupt_return(where);
  kernel_interrupt_return_ = where;
}

FarPtr Executor::current_interrupt_return() const {
  for (auto it = activations_.rbegin(); it != activations_.rend(); ++it) {
    if (it->interrupt_return != FarPtr{0, 0}) return it->interrupt_return;
  }
  return kernel_interrupt_return_;
}

uint32_t Executor::return_point_id(FarPtr where) const {
  if (mem_.read8(where) != trap_layout::opcode[0] ||
      mem_.read8(where + 1) != trap_layout::opcode[1] ||
      mem_.read8(where + 2) != trap_layout::kind_return_point) {
    return 0;
  }
  uint32_t id = mem_.read32(where + 3);
  auto it = traps_.find(id);
  if (it == traps_.end() || it->second.kind != TrapKind::return_point ||
      it->second.linear != Memory::linear(where)) {
    return 0;
  }
  return id;
}

void Executor::drop_traps(uint32_t from, uint32_t to) {
  std::erase_if(traps_,
                [&](const auto& e) { return e.second.linear >= from && e.second.linear < to; });
}

FarPtr Executor::current_stack() const {
  if (activations_.empty()) return FarPtr{0, 0};
  const Activation& a = activations_.back();
  return a.live ? FarPtr{a.live->sp, a.live->ss} : a.stack;
}

uint16_t Executor::own_segment() const {
  for (auto it = activations_.rbegin(); it != activations_.rend(); ++it) {
    if (it->own_segment) return it->own_segment;
  }
  return 0;
}

FarPtr Executor::far_of(const void* p) {
  if (!mem_.contains(p)) {
    m_.fault(
        "a program handed DOS an address outside DOS memory (a local variable or a "
        "constant instead of a member of its instance)");
  }
  uint32_t linear = mem_.linear_of(p);
  uint32_t base = uint32_t(own_segment()) << 4;
  if (linear >= base && linear - base < 0x10000) {
    return FarPtr{uint16_t(linear - base), own_segment()};
  }
  return FarPtr{uint16_t(linear & 0xF), uint16_t(linear >> 4)};
}

void Executor::interrupt(uint8_t n, Regs& r) {
  if (activations_.empty()) {
    m_.fault("INT " + hex2(n) + "h from outside the machine's native code");
  }
  FarPtr stack = current_stack();
  Regs cpu = r;
  cpu.ss = stack.seg;
  cpu.sp = stack.off;
  FarPtr back_to = current_interrupt_return();
  push16(cpu, r.flags);
  push16(cpu, back_to.seg);
  push16(cpu, back_to.off);
  cpu.flags &= uint16_t(~(Regs::interrupt_flag | trap_flag));
  FarPtr vector = m_.get_vector(n);
  cpu.cs = vector.seg;
  cpu.ip = vector.off;
  r = execute(cpu, Stop{StopKind::interrupt_return, stack, back_to});
}

Regs Executor::run_until(const Regs& start, uint32_t return_id) {
  return execute(start, Stop{StopKind::return_point, {}, {}, return_id});
}

void Executor::run_process(const Regs& start) {
  execute(start, Stop{StopKind::never, {}});
  fault_at(start, "the process's code stopped without ending the process");
}

Regs Executor::execute(Regs cpu, const Stop& stop) {
  struct Depth {
    int& d;
    explicit Depth(int& depth) : d(depth) { ++d; }
    ~Depth() { --d; }
  } depth(depth_);
  if (depth_ > max_depth) fault_at(cpu, "interrupts nested too deeply");

  uint32_t transfers = 0;
  for (;;) {
    if (++transfers > max_transfers_without_trap) {
      fault_at(cpu, "endless loop of jumps that never enters DOS");
    }
    FarPtr at{cpu.ip, cpu.cs};
    uint8_t op = mem_.read8(at);
    switch (op) {
      case 0xEA:  // JMP far
        cpu.ip = mem_.read16(at + 1);
        cpu.cs = mem_.read16(at + 3);
        break;
      case 0xE9:  // JMP near
        cpu.ip = uint16_t(cpu.ip + 3 + mem_.read16(at + 1));
        break;
      case 0xEB:  // JMP short
        cpu.ip = uint16_t(cpu.ip + 2 + int8_t(mem_.read8(at + 1)));
        break;
      case 0xCD: {  // INT n
        uint8_t n = mem_.read8(at + 1);
        push16(cpu, cpu.flags);
        push16(cpu, cpu.cs);
        push16(cpu, uint16_t(cpu.ip + 2));
        cpu.flags &= uint16_t(~(Regs::interrupt_flag | trap_flag));
        FarPtr vector = m_.get_vector(n);
        cpu.cs = vector.seg;
        cpu.ip = vector.off;
        break;
      }
      case 0xCF:  // IRET
        cpu.ip = pop16(cpu);
        cpu.cs = pop16(cpu);
        cpu.flags = pop16(cpu);
        break;
      case 0xCB:  // RETF
        cpu.ip = pop16(cpu);
        cpu.cs = pop16(cpu);
        break;
      case 0x2E:  // CS: POP word [disp16]
        if (mem_.read8(at + 1) == 0x8F && mem_.read8(at + 2) == 0x06) {
          uint16_t v = pop16(cpu);
          mem_.write16(FarPtr{mem_.read16(at + 3), cpu.cs}, v);
          cpu.ip = uint16_t(cpu.ip + 5);
          break;
        }
        fault_at(cpu, "byte 2Eh is not followed by an instruction this machine executes");
      case 0x0F:
        if (mem_.read8(at + 1) == trap_layout::opcode[1]) {
          transfers = 0;
          if (trap(cpu, stop)) return cpu;
          break;
        }
        [[fallthrough]];
      default:
        fault_at(cpu, "byte " + hex2(op) + "h is not an instruction this machine executes");
    }
  }
}

bool Executor::trap(Regs& cpu, const Stop& stop) {
  FarPtr at{cpu.ip, cpu.cs};
  uint8_t kind = mem_.read8(at + 2);
  if (kind == trap_layout::kind_program) {
    program_trap(cpu);
    return false;
  }
  if (kind == trap_layout::kind_interrupt_return) {
    if (stop.kind == StopKind::interrupt_return && cpu.ss == stop.stack.seg &&
        cpu.sp == stop.stack.off && at == stop.back_to) {
      return true;
    }
    fault_at(cpu, "return to an interrupt call that is not waiting for it");
  }
  if (kind != trap_layout::kind_native && kind != trap_layout::kind_return_point) {
    fault_at(cpu, "damaged trap instruction");
  }
  uint32_t id = mem_.read32(at + 3);
  auto it = traps_.find(id);
  if (it == traps_.end() || it->second.linear != Memory::linear(at)) {
    fault_at(cpu,
             "jump to native code that no longer exists there (its memory was released, or the "
             "code was copied)");
  }
  const Trap& t = it->second;
  switch (t.kind) {
    case TrapKind::return_point:
      if (stop.kind == StopKind::return_point && stop.id == id) return true;
      fault_at(cpu, "jump to a return point that nobody waits for");
    case TrapKind::handler:
      native_trap(cpu, t);
      return false;
  }
  return false;
}

void Executor::native_trap(Regs& cpu, const Trap& t) {
  TrapHandler handler = t.handler;  // the handler may replace its own trap
  Regs r = cpu;
  dos::Next next;
  try {
    ActivationScope scope(
        *this, Activation{FarPtr{cpu.sp, cpu.ss}, t.own_segment, t.interrupt_return, &r});
    next = handler(r);
  } catch (JumpTo& jump) {
    cpu = jump.regs;
    return;
  }
  if (next.kind == dos::Next::Kind::jump) {
    cpu = r;
    cpu.cs = next.target.seg;
    cpu.ip = next.target.off;
    return;
  }
  cpu = r;
  cpu.ip = pop16(cpu);
  cpu.cs = pop16(cpu);
  uint16_t flags = pop16(cpu);
  cpu.flags = uint16_t((flags & ~flags_kept_by_handlers) | (r.flags & flags_kept_by_handlers));
}

const Executor::RunningProgram* Executor::program_cut_off(uint32_t from, uint32_t to,
                                                          uint32_t new_end) const {
  for (const RunningProgram& p : running_programs_) {
    if (p.from < to && p.to > from && p.to > new_end) return &p;
  }
  return nullptr;
}

void Executor::program_trap(Regs& cpu) {
  FarPtr at{cpu.ip, cpu.cs};
  uint8_t flags = mem_.read8(at + 3);
  uint16_t image_size = mem_.read16(at + 4);
  std::string name;
  for (uint8_t i = 0, n = mem_.read8(at + 6); i < n; ++i) {
    name.push_back(char(mem_.read8(at + uint16_t(7 + i))));
  }
  const dos::ProgramInfo* info = m_.find_program(name);
  if (!info) fault_at(cpu, "the program " + name + " is not part of this machine");

  // Behind the image: a paragraph for the program's interrupt-return trap, so that handlers
  // see the program's own segment as the caller's CS; then the instance, inside the process's
  // memory block and clear of the stack. An instance too large for that goes above the stack
  // or above the 64 KiB segment when the block reaches that far.
  uint16_t seg = cpu.cs;
  uint32_t segment_base = uint32_t(seg) << 4;
  Mcb block = mcb_at(mem_, uint16_t(seg - 1));
  uint32_t block_end =
      block.valid() ? uint32_t(seg + block.paragraphs()) << 4 : segment_base + 0x10000;
  block_end = std::min(block_end, Memory::size);
  uint32_t stack_top = (uint32_t(cpu.ss) << 4) + cpu.sp;
  uint32_t stack_bottom = stack_top > stack_reserve ? stack_top - stack_reserve : 0;
  uint32_t align = uint32_t(info->instance_align ? info->instance_align : 1);
  auto aligned = [&](uint32_t a) { return (a + align - 1) / align * align; };
  auto fits = [&](uint32_t at) {
    uint32_t end = at + uint32_t(info->instance_size);
    return end <= block_end && (end <= stack_bottom || at >= stack_top + 2);
  };
  uint32_t trap_at = (segment_base + 0x100 + image_size + 15) & ~15u;
  uint32_t place = aligned(trap_at + 16);
  if (!fits(place)) place = aligned(stack_top + 2);
  if (!fits(place)) place = aligned(segment_base + 0x10000);
  if (!fits(place)) fault_at(cpu, "not enough memory for the program " + name);
  FarPtr return_trap = trap_at - segment_base < 0x10000
                           ? FarPtr{uint16_t(trap_at - segment_base), seg}
                           : kernel_interrupt_return_;
  if (return_trap != kernel_interrupt_return_) write_interrupt_return(return_trap);
  // An instance behind the image gets its stack right behind it, as a program of the field
  // sets its stack inside its own image: image, instance and stack then lie together at the
  // start of the block, and the program may give the rest of the block back (QX keeps 3BEh
  // paragraphs while it runs a command).
  FarPtr program_stack{cpu.sp, cpu.ss};
  uint32_t instance_end = place + uint32_t(info->instance_size);
  if (place == aligned(trap_at + 16)) {
    uint32_t top = ((instance_end + 1) & ~1u) + stack_reserve;
    if (top < stack_top && top - segment_base < 0x10000) {
      program_stack = FarPtr{uint16_t(top - segment_base), seg};
    }
  }
  // What a resize of the block must not cut off while the program runs: the image and the
  // instance. The stack is checked where it is when memory is handed out or a child is loaded,
  // since a program may move it into what it keeps after it shrinks its block.
  running_programs_.push_back(RunningProgram{name, segment_base, instance_end});
  struct Running {
    std::vector<RunningProgram>& list;
    ~Running() { list.pop_back(); }
  } running{running_programs_};
  Regs r = cpu;
  try {
    ActivationScope scope(*this, Activation{program_stack, seg, return_trap});
    void* self = info->construct(mem_.host(place));
    uint8_t code = info->run(self, dos::Startup{seg});
    if (flags & trap_layout::program_exits_through_gate) {
      cpu.ax = uint16_t(0x4C00 | code);
      cpu.ip = trap_layout::exit_gate_offset;
      cpu.ss = program_stack.seg;
      cpu.sp = program_stack.off;
      return;
    }
    r.ax = uint16_t(0x4C00 | code);
    interrupt(0x21, r);
  } catch (JumpTo& jump) {
    cpu = jump.regs;
    return;
  }
  fault_at(cpu, "the program " + name + " did not end when it asked DOS to end it");
}

}  // namespace vm
