// Process group: load and execute (4B00h), terminate (00h, 4Ch, INT 20h), keep resident (31h),
// return code (4Dh), current PSP (50h, 51h, 62h).
#include <algorithm>
#include <cctype>

#include "dos/vm/executor.h"
#include "dos/vm/fcb.h"
#include "dos/vm/kernel/blocks.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/unwind.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

constexpr uint16_t com_origin = 0x100;
constexpr uint16_t largest_com_image = 0xFF00;
constexpr uint16_t com_stack_room =
    0x100;  // paragraphs' worth of bytes a .COM needs beyond its image

struct ExeHeader {
  uint16_t last_page_bytes, pages, relocations, header_paragraphs, min_extra, max_extra;
  uint16_t ss, sp, ip, cs, relocation_offset;
};

uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
  return at + 1 < b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

bool is_exe(const std::vector<uint8_t>& b) {
  return b.size() >= 0x1C && ((b[0] == 'M' && b[1] == 'Z') || (b[0] == 'Z' && b[1] == 'M'));
}

ExeHeader read_exe_header(const std::vector<uint8_t>& b) {
  return ExeHeader{word_at(b, 0x02), word_at(b, 0x04), word_at(b, 0x06), word_at(b, 0x08),
                   word_at(b, 0x0A), word_at(b, 0x0C), word_at(b, 0x0E), word_at(b, 0x10),
                   word_at(b, 0x14), word_at(b, 0x16), word_at(b, 0x18)};
}

// Where the load module lies in the file and how much memory the program needs and wants.
struct LoadPlan {
  Error error = Error::none;
  size_t image_offset = 0;
  size_t image_size = 0;
  uint32_t need = 0;  // paragraphs, PSP included
  uint32_t want = 0;
};

LoadPlan plan_load(const std::vector<uint8_t>& bytes) {
  LoadPlan plan;
  if (!is_exe(bytes)) {
    if (bytes.size() > largest_com_image) return LoadPlan{Error::invalid_format};
    plan.image_size = bytes.size();
    plan.need = (com_origin + uint32_t(bytes.size()) + com_stack_room + 15) / 16;
    plan.want = 0xFFFF;
    return plan;
  }
  ExeHeader h = read_exe_header(bytes);
  size_t header_bytes = size_t(h.header_paragraphs) * 16;
  size_t file_bytes = size_t(h.pages) * 512;
  if (h.last_page_bytes && h.pages) file_bytes -= 512 - h.last_page_bytes;
  file_bytes = std::min(file_bytes, bytes.size());
  if (header_bytes < 0x1C || header_bytes > file_bytes ||
      size_t(h.relocation_offset) + size_t(h.relocations) * 4 > bytes.size()) {
    return LoadPlan{Error::invalid_format};
  }
  plan.image_offset = header_bytes;
  plan.image_size = file_bytes - header_bytes;
  uint32_t load_paragraphs = uint32_t((plan.image_size + 15) / 16);
  plan.need = 0x10 + load_paragraphs + h.min_extra;
  plan.want = std::min<uint32_t>(0xFFFF, 0x10 + load_paragraphs + uint32_t(h.max_extra));
  plan.want = std::max(plan.want, plan.need);
  return plan;
}

// The program's name for its memory control block: the file name without its extension.
std::string block_name(std::string_view full_path) {
  size_t start = full_path.find_last_of("\\/:");
  std::string_view name = full_path.substr(start == std::string_view::npos ? 0 : start + 1);
  return std::string(name.substr(0, std::min(name.find('.'), size_t(8))));
}

// Frees the blocks an exec took when it cannot go on.
struct BlockGuard {
  Machine& m;
  uint16_t segment = 0;
  ~BlockGuard() {
    if (segment) free_block(m, segment);
  }
};

struct DepthCount {
  int& n;
  explicit DepthCount(int& count) : n(count) { ++n; }
  ~DepthCount() { --n; }
};

}  // namespace

dos::Status Machine::exec(std::string_view path, uint16_t environment, FarPtr tail, FarPtr fcb1,
                          FarPtr fcb2, const Regs& caller) {
  Memory& mem = *memory_;
  if (host_program_runner_) {
    char text[128];
    uint8_t length = std::min<uint8_t>(mem.read8(tail), 127);
    mem.read(tail + 1, text, length);
    if (std::optional<uint8_t> code = host_program_runner_(path, std::string_view(text, length))) {
      return_code_ = *code;  // a normal end
      return {};
    }
  }
  ProgramFileRead file = read_program_file(path);
  if (file.error != Error::none) return file.error;
  LoadPlan plan = plan_load(file.bytes);
  if (plan.error != Error::none) return plan.error;
  uint16_t parent = current_psp_;

  // The child's environment: the variables of the given block (or the parent's), then the
  // program-name trailer.
  std::vector<uint8_t> variables{0, 0};
  uint16_t source = environment ? environment : psp_at(mem, parent).environment();
  if (source) {
    uint16_t end = environment_at(mem, source).end_of_variables(0x8000);
    if (end == 0x8000) return Error::invalid_environment;
    variables.resize(end + 1u);
    mem.read(FarPtr{0, source}, variables.data(), variables.size());
  }
  size_t environment_bytes = variables.size() + 2 + file.full_path.size() + 1;
  BlockAnswer env = allocate_block(*this, uint16_t((environment_bytes + 15) / 16), parent);
  if (env.error != Error::none) return env.error;
  BlockGuard env_guard{*this, env.segment};

  BlockAnswer largest = largest_free_block(*this);
  if (largest.largest < plan.need) return Error::insufficient_memory;
  uint16_t paragraphs = uint16_t(std::min<uint32_t>(largest.largest, plan.want));
  BlockAnswer block = allocate_block(*this, paragraphs, parent);
  if (block.error != Error::none) return block.error;
  uint16_t child = block.segment;
  mcb_at(mem, uint16_t(child - 1)).set_owner(child);
  mcb_at(mem, uint16_t(env.segment - 1)).set_owner(child);
  env_guard.segment = 0;
  if (settings_.dos_version.major >= 4) {
    std::string name = block_name(file.full_path);
    Mcb mcb = mcb_at(mem, uint16_t(child - 1));
    for (uint8_t i = 0; i < Mcb::name_length; ++i) {
      mcb.set_name_char(i, i < name.size() ? uint8_t(name[i]) : 0);
    }
  }

  mem.write(FarPtr{0, env.segment}, variables.data(), variables.size());
  FarPtr trailer{uint16_t(variables.size()), env.segment};
  mem.write16(trailer, Environment::trailer_count);
  mem.write_string(trailer + 2, file.full_path);

  // The PSP, as DOS builds it.
  Psp psp = psp_at(mem, child);
  mem.fill(FarPtr{0, child}, 0, Psp::size);
  static constexpr uint8_t int20[] = {0xCD, 0x20};
  static constexpr uint8_t dispatcher_call[] = {0x9A, 0xF0, 0xFE, 0x1D, 0xF0};
  static constexpr uint8_t int21_retf[] = {0xCD, 0x21, 0xCB};
  mem.write(FarPtr{Psp::int20_offset, child}, int20, sizeof int20);
  mem.write(FarPtr{Psp::dispatcher_call_offset, child}, dispatcher_call, sizeof dispatcher_call);
  mem.write(FarPtr{Psp::int21_retf_offset, child}, int21_retf, sizeof int21_retf);
  psp.set_memory_top(uint16_t(child + paragraphs));
  FarPtr return_address = mem.read_far(FarPtr{caller.sp, caller.ss});
  psp.set_terminate_address(return_address);
  psp.set_ctrl_break_address(get_vector(0x23));
  psp.set_critical_error_address(get_vector(0x24));
  psp.set_parent(parent);
  psp.set_environment(env.segment);
  psp.set_handle_count(Psp::default_handle_count);
  psp.set_handle_table(FarPtr{Psp::handles_offset, child});
  mem.fill(FarPtr{Psp::handles_offset, child}, 0xFF, Psp::default_handle_count);
  mem.write_far(FarPtr{Psp::previous_psp_offset, child}, FarPtr{0xFFFF, 0xFFFF});
  if (settings_.dos_version.major >= 5) {
    mem.write16(FarPtr{Psp::dos_version_offset, child},
                uint16_t(settings_.dos_version.major | settings_.dos_version.minor << 8));
  }

  // Command tail: count, text, CR.
  uint8_t count = std::min<uint8_t>(mem.read8(tail), Psp::tail_capacity - 1);
  mem.write8(psp.tail(), count);
  mem.move(psp.tail() + 1, tail + 1, count);
  mem.write8(psp.tail() + uint16_t(1 + count), 0x0D);

  // FCBs: copied from the caller's, or parsed from the tail when the caller gave none.
  uint8_t fcb_results[2] = {0, 0};
  auto exists = [this](uint8_t d) { return drive_exists(d); };
  FarPtr parse_from = psp.tail() + 1;
  FarPtr given[2] = {fcb1, fcb2};
  FarPtr places[2] = {psp.fcb1(), psp.fcb2()};
  for (int i = 0; i < 2; ++i) {
    mem.fill(places[i] + 1, ' ', 11);
    if (given[i] != FarPtr{0, 0}) {
      mem.move(places[i], given[i], 12);
      uint8_t drive = mem.read8(places[i]);
      fcb_results[i] = drive && !drive_exists(drive) ? 0xFF : 0;
    } else {
      FcbParse parsed =
          parse_fcb_name(mem, parse_from, places[i], fcb_parse::skip_leading_separators, exists);
      fcb_results[i] = parsed.result;
      parse_from = parsed.stop;
    }
  }

  // The image and the registers it starts with.
  Regs start{};
  start.flags = Regs::interrupt_flag | 0x0002;
  start.ds = start.es = child;
  start.ax = uint16_t(fcb_results[0] | fcb_results[1] << 8);
  if (!is_exe(file.bytes)) {
    mem.write(FarPtr{com_origin, child}, file.bytes.data(), plan.image_size);
    start.cs = start.ss = child;
    start.ip = com_origin;
    start.sp = paragraphs >= 0x1000 ? 0xFFFE : uint16_t(paragraphs * 16 - 2);
    mem.write16(FarPtr{start.sp, start.ss}, 0);  // a near RET goes to INT 20h at PSP:0000
  } else {
    ExeHeader h = read_exe_header(file.bytes);
    uint16_t load = uint16_t(child + 0x10);
    mem.write(FarPtr{0, load}, file.bytes.data() + plan.image_offset, plan.image_size);
    for (uint16_t i = 0; i < h.relocations; ++i) {
      size_t entry = h.relocation_offset + size_t(i) * 4;
      FarPtr fix{word_at(file.bytes, entry), uint16_t(word_at(file.bytes, entry + 2) + load)};
      mem.write16(fix, uint16_t(mem.read16(fix) + load));
    }
    start.cs = uint16_t(h.cs + load);
    start.ip = h.ip;
    start.ss = uint16_t(h.ss + load);
    start.sp = h.sp;
  }

  if (primary_pending_ && parent == stand_in_root_) become_root(child);
  psp_at(mem, parent).set_saved_stack(FarPtr{caller.sp, caller.ss});
  set_vector(0x22, return_address);
  process_files_->inherit(*this, parent, child);
  FarPtr parent_dta = dta_;
  current_psp_ = child;
  dta_ = psp.tail();
  {
    DepthCount depth(exec_depth_);
    try {
      executor_->run_process(start);
    } catch (ProcessEnded&) {
    }
  }
  current_psp_ = parent;
  dta_ = parent_dta;
  return dos::Status();
}

namespace {

void load_and_execute(Machine& m, Regs& r) {  // 4B00h
  refuse_stack_in_free_memory(m, r, "starting a program");
  Memory& mem = m.memory();
  std::string path = mem.read_string(FarPtr{r.dx, r.ds}, 128);
  ExecParameters p = exec_parameters_at(mem, FarPtr{r.bx, r.es});
  dos::Status s = m.exec(path, p.environment(), p.tail(), p.fcb1(), p.fcb2(), r);
  if (!s) return fail(r, s.error());
  succeed(r);
}

void terminate_program(Machine& m, Regs&) {
  m.terminate(0, TerminationKind::normal);
}  // 00h

void terminate_with_code(Machine& m, Regs& r) {  // 4Ch
  m.terminate(r.al, TerminationKind::normal);
}

void keep_resident(Machine& m, Regs& r) {  // 31h
  m.terminate_resident(r.al, r.dx);
}

// The code stays readable after the first request: the launcher asks for it after the
// interpreter has already asked for the same code.
void get_return_code(Machine& m, Regs& r) {  // 4Dh
  r.ax = m.return_code();
  succeed(r);
}

void set_psp(Machine& m, Regs& r) {
  m.set_current_psp(r.bx);
}  // 50h

void get_psp(Machine& m, Regs& r) {
  r.bx = m.current_psp();
}  // 51h, 62h

void setup(Machine& m) {
  m.install_kernel_interrupt(0x20,
                             [&m](Regs&) -> dos::Next { m.terminate(0, TerminationKind::normal); });
}

constexpr KernelFunction functions[] = {
    {0x00, KernelFunction::any_al, terminate_program},
    {0x31, KernelFunction::any_al, keep_resident},
    {0x4B, 0x00, load_and_execute},
    {0x4C, KernelFunction::any_al, terminate_with_code},
    {0x4D, KernelFunction::any_al, get_return_code},
    {0x50, KernelFunction::any_al, set_psp},
    {0x51, KernelFunction::any_al, get_psp},
    {0x62, KernelFunction::any_al, get_psp},
};

}  // namespace

const KernelGroup process_group{"process", functions, setup};

}  // namespace vm
