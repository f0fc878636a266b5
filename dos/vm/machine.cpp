#include "dos/vm/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "dos/vm/bios/bios.h"
#include "dos/vm/executor.h"
#include "dos/vm/kernel/blocks.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/unwind.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

thread_local Machine* running_machine = nullptr;

// Makes a machine the one the dos/api primitives act on while the host runs it.
class RunningScope {
 public:
  explicit RunningScope(Machine* m) : previous_(running_machine) { running_machine = m; }
  ~RunningScope() { running_machine = previous_; }

 private:
  Machine* previous_;
};

constexpr uint16_t dos_data_segment = 0x0070;

// The root process's block: its PSP, the code of its handlers, a scratch area through which
// the host hands exec its arguments, and its stack.
constexpr uint16_t root_block_paragraphs = 0x60;
constexpr uint16_t root_handlers_offset = 0x100;
constexpr uint16_t root_path_offset = 0x200;
constexpr uint16_t root_tail_offset = 0x280;
constexpr uint16_t root_parameters_offset = 0x300;
constexpr uint16_t root_stack_top = 0x5FE;

std::string upper(std::string_view s) {
  std::string u(s);
  for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

void ProcessFiles::inherit(Machine& m, uint16_t parent_psp, uint16_t child_psp) {
  Memory& mem = m.memory();
  FarPtr from = m.job_file_table(parent_psp);
  FarPtr to = m.job_file_table(child_psp);
  uint16_t n = std::min<uint16_t>(m.job_file_table_size(parent_psp), Psp::default_handle_count);
  for (uint16_t i = 0; i < n; ++i) mem.write8(to + i, mem.read8(from + i));
}

void ProcessFiles::close_all(Machine&, uint16_t) {}

void ProcessFiles::setup_root(Machine& m, uint16_t root_psp) {
  // Standard input, output and error on CON, auxiliary on AUX, printer on PRN.
  static constexpr uint8_t standard[5] = {1, 1, 1, 0, 2};
  m.memory().write(m.job_file_table(root_psp), standard, sizeof standard);
}

Machine* Machine::running() {
  return running_machine;
}

Machine::Machine(Settings settings)
    : settings_(std::move(settings)),
      memory_(std::make_unique<Memory>()),
      process_files_(std::make_unique<ProcessFiles>()),
      switch_char_(settings_.switch_char),
      break_checking_(settings_.break_checking) {
  if (settings_.conventional_start < 0x0100 || settings_.memory_top > 0xA000 ||
      settings_.conventional_start + 0x200 > settings_.memory_top) {
    throw std::invalid_argument("conventional memory must lie between 1000h and A0000h");
  }
  executor_ = std::make_unique<Executor>(*this);
  bios_ = std::make_unique<Bios>(*this);
  kernel_ = std::make_unique<Kernel>(*this);
  boot();
}

Machine::~Machine() = default;

FarPtr Machine::allocate_dos_data(uint16_t bytes) {
  uint32_t at = (dos_data_next_ + 15) & ~15u;  // paragraph-aligned, so offsets start at 0
  uint32_t limit = uint32_t(settings_.conventional_start) << 4;
  if (at + bytes > limit) throw std::length_error("the DOS data area is full");
  dos_data_next_ = at + bytes;
  return FarPtr{uint16_t(at - (uint32_t(dos_data_segment) << 4)), dos_data_segment};
}

FarPtr Machine::add_kernel_trap(TrapHandler handler) {
  return executor_->add_trap(allocate_dos_data(8), std::move(handler), 0);
}

void Machine::install_kernel_interrupt(uint8_t n, TrapHandler handler) {
  set_vector(n, add_kernel_trap(std::move(handler)));
}

void Machine::boot() {
  Memory& mem = *memory_;
  dos_data_next_ = uint32_t(dos_data_segment) << 4;

  // BIOS data area: equipment word and the memory size in KiB.
  mem.write16(FarPtr{0x10, 0x40}, 0x0021);
  mem.write16(FarPtr{0x13, 0x40}, uint16_t(settings_.memory_top / 64));

  // Every vector starts at a bare IRET, as a BIOS leaves the ones it does not serve.
  FarPtr iret = allocate_dos_data(1);
  mem.write8(iret, 0xCF);
  for (int n = 0; n < 256; ++n) set_vector(uint8_t(n), iret);
  executor_->set_kernel_interrupt_return(allocate_dos_data(8));

  // The list of lists, with the first memory control block in the word before it and the
  // NUL device header inside it.
  FarPtr lol_area = allocate_dos_data(2 + ListOfLists::size);
  list_of_lists_ = lol_area + 2;
  ListOfLists lol = list_of_lists_at(mem, list_of_lists_);
  lol.set_first_mcb(settings_.conventional_start);
  lol.set_system_file_table(FarPtr{0xFFFF, 0xFFFF});
  lol.set_last_drive(26);
  FarPtr nul = lol.nul_device();
  mem.write_far(nul, FarPtr{0xFFFF, 0xFFFF});  // end of the device chain
  mem.write16(nul + 4, 0x8004);                // character device, NUL
  mem.write(nul + 10, "NUL     ", 8);

  // Conventional memory: one free block up to the top.
  Mcb first = mcb_at(mem, settings_.conventional_start);
  first.set_kind(Mcb::kind_last);
  first.set_owner(Mcb::free_owner);
  first.set_paragraphs(uint16_t(settings_.memory_top - settings_.conventional_start - 1));

  kernel_->setup_groups();
  bios_->install();
  create_root_process();
}

void Machine::create_root_process() {
  Memory& mem = *memory_;
  // The block's owner must be the PSP itself, so allocate first and then take it over.
  BlockAnswer block = allocate_block(*this, root_block_paragraphs, 0xFFFF);
  BlockAnswer env = allocate_block(*this, settings_.root_environment_paragraphs, 0xFFFF);
  if (block.error != Error::none || env.error != Error::none) {
    throw std::length_error("no memory for the root process");
  }
  root_psp_ = stand_in_root_ = block.segment;
  mcb_at(mem, uint16_t(block.segment - 1)).set_owner(root_psp_);
  mcb_at(mem, uint16_t(env.segment - 1)).set_owner(root_psp_);

  Psp psp = psp_at(mem, root_psp_);
  mem.write16(FarPtr{0, root_psp_}, 0x20CD);
  psp.set_memory_top(uint16_t(block.segment + root_block_paragraphs));
  psp.set_parent(root_psp_);  // a primary command interpreter is its own parent
  psp.set_environment(env.segment);
  psp.set_handle_count(Psp::default_handle_count);
  psp.set_handle_table(FarPtr{Psp::handles_offset, root_psp_});
  mem.fill(FarPtr{Psp::handles_offset, root_psp_}, 0xFF, Psp::default_handle_count);
  mem.write_far(FarPtr{Psp::previous_psp_offset, root_psp_}, FarPtr{0xFFFF, 0xFFFF});
  mem.write8(FarPtr{Psp::tail_offset + 1, root_psp_}, 0x0D);

  // The root's environment: the machine's variables, without a program-name trailer.
  uint32_t env_capacity = uint32_t(settings_.root_environment_paragraphs) * 16;
  uint32_t at = 0;
  for (const auto& var : settings_.environment) {
    if (at + var.size() + 2 > env_capacity) break;
    mem.write_string(FarPtr{uint16_t(at), env.segment}, var);
    at += uint32_t(var.size()) + 1;
  }
  mem.write8(FarPtr{uint16_t(at), env.segment}, 0);

  // Its handlers: INT 22h, 23h, 24h and 2Eh point into it, as into a primary interpreter.
  FarPtr handlers{root_handlers_offset, root_psp_};
  auto add = [&](uint8_t n, TrapHandler h) {
    set_vector(n, executor_->add_trap(handlers, std::move(h), 0));
    handlers = handlers + 8;
  };
  add(0x22, [this](Regs&) -> dos::Next { terminate(0, TerminationKind::normal); });
  add(0x23, [this](Regs&) -> dos::Next { terminate(0, TerminationKind::ctrl_break); });
  add(0x24, [](Regs& r) {
    r.al = 3;  // fail the call
    return dos::Next::ret();
  });
  add(0x2E, [](Regs&) { return dos::Next::ret(); });  // the stand-in runs no command lines
  psp.set_terminate_address(get_vector(0x22));
  psp.set_ctrl_break_address(get_vector(0x23));
  psp.set_critical_error_address(get_vector(0x24));

  current_psp_ = root_psp_;
  dta_ = FarPtr{Psp::tail_offset, root_psp_};
  process_files_->setup_root(*this, root_psp_);
}

FarPtr Machine::job_file_table(uint16_t psp) const {
  return memory_->read_far(FarPtr{Psp::handle_table_offset, psp});
}

uint16_t Machine::job_file_table_size(uint16_t psp) const {
  return memory_->read16(FarPtr{Psp::handle_count_offset, psp});
}

bool Machine::drive_exists(uint8_t drive) const {
  if (drive_checker_) return drive_checker_(drive);
  return drive == std::toupper(static_cast<unsigned char>(settings_.system_drive)) - 'A' + 1;
}

void Machine::add_program(const dos::ProgramInfo& info) {
  programs_[info.name] = &info;
}

const dos::ProgramInfo* Machine::find_program(std::string_view name) const {
  auto it = programs_.find(name);
  return it == programs_.end() ? nullptr : it->second;
}

void Machine::add_system_file(std::string_view name, std::vector<uint8_t> bytes) {
  system_files_[upper(name)] = std::move(bytes);
}

const std::vector<uint8_t>* Machine::system_file(std::string_view name) const {
  auto it = system_files_.find(upper(name));
  return it == system_files_.end() ? nullptr : &it->second;
}

std::vector<std::string> Machine::system_file_names() const {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : system_files_) names.push_back(name);
  return names;
}

void Machine::install_program(const dos::ProgramInfo& info, std::string_view file_name,
                              const ProgramFileOptions& options) {
  add_program(info);
  add_system_file(file_name, build_program_file(info, options));
}

ProgramFileRead Machine::read_system_drive_file(std::string_view dos_path) const {
  std::string path = upper(dos_path);
  std::string_view rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != std::toupper(static_cast<unsigned char>(settings_.system_drive))) {
      return ProgramFileRead{Error::path_not_found, {}, {}};
    }
    rest.remove_prefix(2);
  }
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
  // The system drive has a root directory only.
  if (rest.empty() || rest.find_first_of("\\/") != std::string_view::npos) {
    return ProgramFileRead{Error::path_not_found, {}, {}};
  }
  const std::vector<uint8_t>* file = system_file(rest);
  if (!file) return ProgramFileRead{Error::file_not_found, {}, {}};
  std::string full = std::string(1, char(std::toupper(settings_.system_drive))) + ":\\";
  full += rest;
  return ProgramFileRead{Error::none, *file, full};
}

ProgramFileRead Machine::read_program_file(std::string_view dos_path) {
  if (program_file_reader_) return program_file_reader_(*this, dos_path);
  return read_system_drive_file(dos_path);
}

void Machine::diagnostic(std::string_view text) {
  const std::string line = settings_.command_name + ": " + std::string(text);
  if (diagnostics_) {
    diagnostics_(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

void Machine::fault(std::string_view what) {
  // The program's name from its environment's trailer, when it has one.
  std::string name = "a program";
  uint16_t env_segment = psp_at(*memory_, current_psp_).environment();
  if (current_psp_ == root_psp_) {
    name = "the root process";
  } else if (env_segment != 0) {
    Environment env = environment_at(*memory_, env_segment);
    if (uint16_t at = env.program_path_offset(0x8000)) {
      name = memory_->read_string(FarPtr{at, env_segment});
    }
  }
  char psp[8];
  std::snprintf(psp, sizeof psp, "%04X", current_psp_);
  diagnostic("fault in " + name + " (PSP " + psp + ") " + std::string(what) +
             "; the process has been ended\n");
  // DOS has no answer for a program that runs into garbage; the parent sees the code FFh
  // with the kind of an abort, which no normal end gives.
  terminate(0xFF, TerminationKind::critical_error);
}

void Machine::terminate(uint8_t code, TerminationKind kind) {
  end_current_process(code, kind, false);
}

void Machine::terminate_resident(uint8_t code, uint16_t paragraphs) {
  // The PSP itself stays, whatever the program asked for.
  constexpr uint16_t psp_paragraphs = Psp::size / 16;
  if (current_psp_ != root_psp_ && exec_depth_ > 0) {
    resize_block(*this, current_psp_, std::max(paragraphs, psp_paragraphs));
  }
  end_current_process(code, TerminationKind::resident, true);
}

void Machine::end_current_process(uint8_t code, TerminationKind kind, bool keep_memory) {
  return_code_ = uint16_t(uint16_t(kind) << 8 | code);
  uint16_t psp = current_psp_;
  if (psp == root_psp_ || exec_depth_ == 0) throw RootEnded{};
  Psp p = psp_at(*memory_, psp);
  set_vector(0x22, p.terminate_address());
  set_vector(0x23, p.ctrl_break_address());
  set_vector(0x24, p.critical_error_address());
  if (!keep_memory) {
    process_files_->close_all(*this, psp);
    free_blocks_of(*this, psp);
  }
  current_psp_ = p.parent();
  throw ProcessEnded{psp};
}

void Machine::interrupt(uint8_t n, Regs& r) {
  executor_->interrupt(n, r);
}

RunResult Machine::run(std::string_view path, std::string_view tail) {
  return run_from_root(path, tail);
}

// DOS keeps its own blocks under this owner.
constexpr uint16_t dos_owner = 0x0008;

RunResult Machine::run_primary(std::string_view path, std::string_view tail) {
  primary_pending_ = true;
  RunResult result = run_from_root(path, tail);
  primary_pending_ = false;
  restore_stand_in_root();
  return result;
}

void Machine::become_root(uint16_t psp) {
  primary_pending_ = false;
  psp_at(*memory_, psp).set_parent(psp);
  for (Mcb b = mcb_at(*memory_, first_mcb()); b.valid(); b = b.next()) {
    if (b.owner() == stand_in_root_) b.set_owner(dos_owner);
    if (b.last()) break;
  }
  root_psp_ = psp;
}

void Machine::restore_stand_in_root() {
  if (root_psp_ == stand_in_root_) return;
  Psp primary = psp_at(*memory_, root_psp_);
  set_vector(0x22, primary.terminate_address());
  set_vector(0x23, primary.ctrl_break_address());
  set_vector(0x24, primary.critical_error_address());
  process_files_->close_all(*this, root_psp_);
  free_blocks_of(*this, root_psp_);
  // The stand-in's two blocks are the first of the chain.
  Mcb own = mcb_at(*memory_, first_mcb());
  own.set_owner(stand_in_root_);
  own.next().set_owner(stand_in_root_);
  root_psp_ = stand_in_root_;
  current_psp_ = stand_in_root_;
  dta_ = FarPtr{Psp::tail_offset, stand_in_root_};
}

RunResult Machine::run_from_root(std::string_view path, std::string_view tail) {
  RunningScope running(this);
  bios_->refresh(true);  // drives may have been mounted since the last run
  Memory& mem = *memory_;
  FarPtr path_at{root_path_offset, root_psp_};
  FarPtr tail_at{root_tail_offset, root_psp_};
  FarPtr parameters{root_parameters_offset, root_psp_};
  mem.write_string(path_at, path.substr(0, 127));
  std::string_view text = tail.substr(0, Psp::tail_capacity - 1);
  mem.write8(tail_at, uint8_t(text.size()));
  mem.write(tail_at + 1, text.data(), text.size());
  mem.write8(tail_at + uint16_t(1 + text.size()), 0x0D);
  ExecParameters p = exec_parameters_at(mem, parameters);
  p.set_environment(0);
  p.set_tail(tail_at);
  p.set_fcb1(FarPtr{0, 0});
  p.set_fcb2(FarPtr{0, 0});

  current_psp_ = root_psp_;
  Regs r{};
  r.ax = 0x4B00;
  r.ds = path_at.seg;
  r.dx = path_at.off;
  r.es = parameters.seg;
  r.bx = parameters.off;
  r.flags = Regs::interrupt_flag;
  try {
    Executor::ActivationScope scope(
        *executor_,
        Executor::Activation{FarPtr{root_stack_top, root_psp_}, root_psp_, FarPtr{0, 0}});
    executor_->interrupt(0x21, r);
  } catch (RootEnded&) {
    current_psp_ = root_psp_;
    return RunResult{Error::none, uint8_t(return_code_), TerminationKind(return_code_ >> 8)};
  } catch (JumpTo&) {  // only host code outside any program can get here
    current_psp_ = root_psp_;
    diagnostic("a jump left the machine's native code\n");
    return RunResult{Error::none, 0xFF, TerminationKind::critical_error};
  }
  if (r.carry()) return RunResult{Error(r.ax), 0, TerminationKind::normal};
  return RunResult{Error::none, uint8_t(return_code_), TerminationKind(return_code_ >> 8)};
}

}  // namespace vm
