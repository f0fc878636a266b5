// INT 21h dispatch. Each group file (memory.cpp, process.cpp, system.cpp, files.cpp, ...) holds
// the functions of its group as a table by AH and subfunction, listed once in groups.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "dos/vm/machine.h"

namespace vm {

// One INT 21h function. r is the caller's register set as it reached INT 21h; the function
// sets its results in r (the carry flag travels back to the caller through the IRET).
using KernelFn = void (*)(Machine& m, Regs& r);

struct KernelFunction {
  uint8_t ah;
  int16_t al;  // subfunction in AL, or any_al when the function has none
  KernelFn fn;
  static constexpr int16_t any_al = -1;
};

struct KernelGroup {
  const char* name;
  std::span<const KernelFunction> functions;
  void (*setup)(Machine& m);  // optional: other vectors, DOS data, done once at boot
};

// Keeps e as the extended error (59h) of the machine running on this thread.
void note_error(Error e);

// Result helpers: what every DOS function does with the carry flag.
inline void succeed(Regs& r) {
  r.set_carry(false);
}
inline void fail(Regs& r, Error e) {
  r.ax = uint16_t(e);
  r.set_carry(true);
  note_error(e);
}

// The groups of the machine, in groups.cpp.
std::span<const KernelGroup* const> kernel_groups();
extern const KernelGroup memory_group;
extern const KernelGroup process_group;
extern const KernelGroup system_group;
extern const KernelGroup errors_group;

class Kernel {
 public:
  explicit Kernel(Machine& m);
  void setup_groups();  // at boot, after the vectors have their defaults
  // Runs the function AH (AL) of r, or answers invalid function.
  void dispatch(Regs& r);
  // Called at every INT 21h before the function runs (Ctrl-Break checking).
  void set_before_each_call(std::function<void(Regs&)> check) {
    before_each_call_ = std::move(check);
  }
  // The extended error: the error of the last INT 21h function, none after one that succeeded;
  // during INT 24h the critical error itself.
  Error last_error() const { return last_error_; }
  void set_last_error(Error e) { last_error_ = e; }

 private:
  struct Slot {
    KernelFn any = nullptr;
    std::vector<std::pair<uint8_t, KernelFn>> by_al;  // a few subfunctions at most
  };
  Machine& machine_;
  std::array<Slot, 256> table_{};
  std::function<void(Regs&)> before_each_call_;
  Error last_error_ = Error::none;
};

}  // namespace vm
