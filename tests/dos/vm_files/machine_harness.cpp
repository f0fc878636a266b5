#include "machine_harness.h"

#include <algorithm>

#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"

namespace vm_files_test {

namespace {

thread_local BodyFn* current_body = nullptr;
thread_local BodyFn* current_child = nullptr;

dos::Next on_critical_error(void* self, dos::Regs& r) {
  auto& b = *static_cast<Body*>(self);
  vm_test::note("int24 ah=" + std::to_string(r.ah) + " al=" + std::to_string(r.al) +
                " di=" + std::to_string(r.di));
  if (critical_hook) critical_hook();
  r.al = b.critical_answer;
  return dos::Next::ret();
}

dos::Next on_break(void*, dos::Regs&) {
  vm_test::note("int23");
  return dos::Next::ret();
}

}  // namespace

uint8_t Body::main(const dos::Startup& start) {
  psp = start.psp;
  dos::Psp self(start.psp);
  bool child = self.tail_length() > 1 && self.tail_char(1) == 'C';
  return child ? (*current_child)(*this) : (*current_body)(*this);
}

dos::Status Body::exec_child() {
  // A .COM program holds all free memory: leave room for the child.
  if (dos::Status s = dos::resize(psp, 0x1000); !s) return s;
  std::copy_n("Z:\\BODY.COM", 12, path);
  std::copy_n("\x06 CHILD\r", 8, tail);
  return dos::exec(dos::far_of(path), dos::far_of(tail), 0, exec_block);
}

const char* Body::name(std::string_view text) {
  size_t n = std::min(text.size(), sizeof name_buffer - 1);
  std::copy_n(text.begin(), n, name_buffer);
  name_buffer[n] = 0;
  return name_buffer;
}

const char* Body::other(std::string_view text) {
  size_t n = std::min(text.size(), sizeof other_buffer - 1);
  std::copy_n(text.begin(), n, other_buffer);
  other_buffer[n] = 0;
  return other_buffer;
}

void install_critical_handler(Body& b, uint8_t answer) {
  b.critical_answer = answer;
  dos::set_vector(0x24, dos::make_entry(b.critical_slot, on_critical_error, &b));
}

namespace {
dos::Next on_probe(void* self, dos::Regs&) {
  auto& probe = *static_cast<Body::Probe*>(self);
  ++probe.hits;
  return dos::Next::jump(probe.previous);
}
}  // namespace

void install_probe(Body::Probe& probe, uint8_t n) {
  probe.hits = 0;
  probe.previous = dos::get_vector(n);
  dos::set_vector(n, dos::make_entry(probe.slot, on_probe, &probe));
}

void install_break_handler(Body& b) {
  dos::set_vector(0x23, dos::make_entry(b.break_slot, on_break, &b));
}

DOS_PROGRAM(Body, body_program)

IoTest::IoTest(vm::Settings settings) : vm_test::MachineTest(std::move(settings)) {
  auto c = std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{.folder = folder.path()});
  drive_c_ = c.get();
  io().mount('C', std::move(c));
  io().set_current_drive(2);
  auto k = std::make_unique<vm::ScriptKeys>();
  keys_ = k.get();
  io().set_keys(std::move(k));
  auto out = std::make_unique<vm::CapturedOutput>();
  console_ = out.get();
  io().set_console_output(std::move(out));
  io().set_clock(std::make_unique<vm::VirtualClock>());
  install(body_program, "BODY.COM");
}

vm::RunResult IoTest::run(BodyFn body, BodyFn child) {
  current_body = &body;
  current_child = &child;
  vm::RunResult result = machine.run("Z:\\BODY.COM");
  current_body = nullptr;
  return result;
}

}  // namespace vm_files_test
