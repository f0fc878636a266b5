#include "dos/vm/kernel/kernel.h"

#include "dos/vm/bios/bios.h"

namespace vm {

Kernel::Kernel(Machine& m) : machine_(m) {
  for (const KernelGroup* group : kernel_groups()) {
    for (const KernelFunction& f : group->functions) {
      Slot& slot = table_[f.ah];
      if (f.al == KernelFunction::any_al) {
        slot.any = f.fn;
      } else {
        slot.by_al.emplace_back(uint8_t(f.al), f.fn);
      }
    }
  }
}

void Kernel::setup_groups() {
  machine_.install_kernel_interrupt(0x21, [this](Regs& r) {
    dispatch(r);
    return dos::Next::ret();
  });
  for (const KernelGroup* group : kernel_groups()) {
    if (group->setup) group->setup(machine_);
  }
}

void note_error(Error e) {
  if (Machine* m = Machine::running()) m->kernel().set_last_error(e);
}

void Kernel::dispatch(Regs& r) {
  if (before_each_call_) before_each_call_(r);
  // The BIOS's memory areas follow the machine (tick count, shift keys) as seen between calls.
  machine_.bios().refresh();
  // The console functions (01h to 0Ch, the ones an INT 24h handler may call) and 59h itself
  // leave the extended error as it is.
  constexpr uint8_t get_extended_error = 0x59, last_console_function = 0x0C;
  if (r.ah > last_console_function && r.ah != get_extended_error) last_error_ = Error::none;
  const Slot& slot = table_[r.ah];
  for (const auto& [al, fn] : slot.by_al) {
    if (al == r.al) return fn(machine_, r);
  }
  if (slot.any) return slot.any(machine_, r);
  fail(r, Error::invalid_function);
}

}  // namespace vm
