// Start-up and shutdown: memory, the command line with the virtual name, unscrambling, the
// stack move, the shared environment, the vectors the run owns, and the exit code.
#include "dos/api/console.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "selfbatch/launcher/launcher.h"
#include "selfbatch/launcher/messages.h"

namespace selfbatch {

using namespace layout;

namespace {

constexpr char default_name[] = "FENROTMP.BAT";
constexpr uint16_t default_name_length = 12;
constexpr uint16_t command_prefix = 3;  // "/C "
// The launcher's own stack: the upper half of its PSP (the command tail, copied by then).
constexpr uint16_t launcher_stack_top = 0x100;
constexpr uint16_t environment_limit = 0x8000;
// A path from the environment longer than this is not taken as the virtual name.
constexpr uint16_t longest_own_path = 80;

void put_far_jump(uint8_t* code, dos::FarPtr to) {
  code[0] = 0xEA;
  code[1] = uint8_t(to.off);
  code[2] = uint8_t(to.off >> 8);
  code[3] = uint8_t(to.seg);
  code[4] = uint8_t(to.seg >> 8);
}

}  // namespace

uint8_t Launcher::main(const dos::Startup& start) {
  psp_ = start.psp;
  read_header();
  // 3. and 4. need no DOS call, so they come first: the stack moves (5.) before the memory is
  // resized (1. and 2.), and the memory given back never holds the stack the program started
  // on. The command tail is copied before the new stack can reach it.
  build_command_line();
  if (scrambled_) unscramble_script();
  // 5. The rest of the run goes on on the launcher's own stack in its PSP.
  dos::Regs r{};
  r.ds = r.es = r.ss = psp_;
  r.sp = launcher_stack_top;
  r.flags = dos::Regs::interrupt_flag;
  dos::jump(dos::make_entry(startup_slot_, &Launcher::after_stack_move, this), r);
}

void Launcher::read_header() {
  auto at = [this](uint16_t off) { return dos::FarPtr{off, psp_}; };
  script_position_ = dos::peek16(at(script_position));
  scrambled_ = dos::peek8(at(scramble_flag));
  script_length_ = dos::peek32(at(script_length));
  mode_ = dos::peek8(at(interpreter_mode));
  flags_ = dos::peek8(at(option_flags));
  embedded_size_ = dos::peek16(at(embedded_size));
}

bool Launcher::keep_memory() {
  uint16_t paragraphs = uint16_t((script_length_ + 15) / 16);
  uint16_t code = uint16_t(script_position_ + 0x117);
  if (flags_ & flag::embedded) code = uint16_t(code + embedded_size_);
  paragraphs = uint16_t(paragraphs + (code >> 4));
  // The instance (this object) must lie inside what is kept: a block cut off below it would
  // take the launcher's own state with it.
  uint32_t instance_end = dos::far_of(this).linear() + sizeof(Launcher) - (uint32_t(psp_) << 4);
  if (instance_end > uint32_t(paragraphs) * 16) return false;
  return dos::resize(psp_, paragraphs).ok();
}

void Launcher::build_command_line() {
  uint8_t* text = command_line_ + 1;
  text[0] = '/';
  text[1] = 'C';
  text[2] = ' ';
  uint16_t at = 1 + command_prefix;
  name_at_ = at;
  name_length_ = 0;
  if (flags_ & flag::own_name) {
    uint16_t env = dos::Psp(psp_).environment();
    uint16_t path = env ? dos::Environment(env).program_path_offset(environment_limit) : 0;
    uint16_t length = 0;
    while (path && length <= longest_own_path &&
           dos::peek8(dos::FarPtr{uint16_t(path + length), env}))
      ++length;
    // A name shorter than its extension, or longer than a DOS path, cannot be served: the
    // default name stands in.
    if (path && length >= 4 && length <= longest_own_path) {
      for (uint16_t i = 0; i < length; ++i)
        command_line_[at + i] = dos::peek8(dos::FarPtr{uint16_t(path + i), env});
      command_line_[at + length - 3] = 'B';
      command_line_[at + length - 2] = 'A';
      command_line_[at + length - 1] = 'T';
      name_length_ = length;
    }
  }
  if (name_length_ == 0) {
    for (uint16_t i = 0; i < default_name_length; ++i)
      command_line_[at + i] = uint8_t(default_name[i]);
    name_length_ = default_name_length;
  }
  at = uint16_t(at + name_length_);
  command_line_[at++] = ' ';
  // DOS's own tail holds 126 characters and a CR; a longer line would reach the interpreter
  // cut anyway, so the user's tail is cut here to what fits (this launcher's choice).
  dos::Psp psp(psp_);
  uint16_t tail = psp.tail_length();
  uint16_t room = uint16_t(command_line_capacity - (at - 1));
  if (tail > room) tail = room;
  for (uint16_t i = 0; i < tail; ++i) command_line_[at + i] = psp.tail_char(uint8_t(i));
  at = uint16_t(at + tail);
  command_line_[at] = '\r';
  command_line_[0] = uint8_t(at - 1);
}

void Launcher::unscramble_script() {
  for (uint32_t i = 0; i < script_length_; ++i) {
    dos::FarPtr p = image_address(script_image_offset() + i);
    dos::poke8(p, unscramble(dos::peek8(p), script_length_, i));
  }
}

dos::Next Launcher::after_stack_move(void* self, dos::Regs&) {
  static_cast<Launcher*>(self)->run_and_end();
}

void Launcher::run_and_end() {
  // 1. The direction flag: nothing here copies downwards. Windows enhanced mode selects the
  // parent's environment.
  if (dos::windows_enhanced()) {
    flags_ |= flag::windows;
    dos::poke8(dos::FarPtr{option_flags, psp_}, flags_);
  }
  // 2.
  if (!keep_memory()) {
    say(message::memory_allocation_error);
    end_with_last_return_code();
  }
  // 6.
  command_line_[1] = uint8_t(dos::switch_char());
  // 7.
  shared_environment_ = select_shared_environment();
  dos::make_return_point(return_slot_);
  // 8. A forwarding block that cannot be had leaves nothing to serve the script: the run ends
  // as after a refused memory resize (this launcher's choice).
  uint16_t own_environment = dos::Psp(psp_).environment();
  if (!(flags_ & flag::keep_environment) && own_environment) dos::free(own_environment);
  if (!install_service()) {
    say(message::memory_allocation_error);
    end_with_last_return_code();
  }
  // 9. and 10.
  saved_int23_ = dos::get_vector(0x23);
  put_far_jump(int23_stub_, saved_int23_);
  dos::set_vector(0x23, dos::far_of(flags_ & flag::ignore_break ? bare_iret_ : int23_stub_));
  saved_int_f7_ = dos::get_vector(0xF7);
  put_far_jump(int_f7_stub_, saved_int_f7_);
  dos::set_vector(0xF7, dos::far_of(int_f7_stub_));
  // 11.
  launch_interpreter();
  // 12.
  dos::set_vector(0x23, saved_int23_);
  dos::set_vector(0xF7, saved_int_f7_);
  remove_service();
  // 13.
  if ((flags_ & flag::keep_environment) && own_environment) dos::free(own_environment);
  end_with_last_return_code();
}

void Launcher::end_with_last_return_code() {
  // 14.
  dos::exit(dos::return_code().code);
}

void Launcher::say(const char* text) {
  uint16_t i = 0;
  for (; i + 1u < sizeof text_ && text[i] != '$'; ++i) text_[i] = text[i];
  text_[i] = '$';
  dos::print_dollar(text_);
}

// ---------------------------------------------------------------- the shared environment

uint16_t Launcher::select_shared_environment() {
  if (flags_ & flag::windows) {
    uint16_t parent = dos::Psp(psp_).parent();
    dos::Mcb next = dos::Mcb(uint16_t(parent - 1)).next();
    if (next.owner() == parent && next.first_data_byte() != 0) return next.data_segment();
    return dos::Psp(parent).environment();
  }
  uint16_t s = dos::get_vector(0x2E).seg;
  uint16_t root = 0;
  if (s < 0xC000) {
    for (dos::Mcb m(dos::first_mcb()); m.valid(); m = m.next()) {
      uint16_t owner = m.owner();
      if (owner == m.data_segment() && owner == dos::Psp(owner).parent()) {
        root = owner;
        break;
      }
      if (m.last()) break;
    }
  }
  if (!root) return dos::Psp(s).environment();
  return root_interpreter_environment(root);
}

uint16_t Launcher::root_interpreter_environment(uint16_t root) {
  uint16_t c = dos::Psp(root).environment();
  dos::Mcb psp_block(uint16_t(root - 1));
  if (c == 0) {
    for (dos::Mcb m = psp_block; !m.last();) {
      m = m.next();
      if (!m.valid()) break;
      if (m.owner() == root) return m.data_segment();
    }
    // No block of the root interpreter follows its PSP: the environment of the program that
    // started the launcher is the nearest one that exists (this launcher's choice).
    return dos::Psp(dos::Psp(psp_).parent()).environment();
  }
  if (psp_block.last()) return c;
  dos::Mcb n = psp_block.next();
  while (n.valid() && n.owner() == root && n.first_data_byte() == 0 && !n.last()) n = n.next();
  if (n.valid() && n.owner() == root && n.first_data_byte() != 0) return n.data_segment();
  return c;
}

// ---------------------------------------------------------------- the image in memory

dos::FarPtr Launcher::image_address(uint32_t image_offset) const {
  uint16_t low = uint16_t(image_offset);
  uint16_t segment = uint16_t(psp_ + (image_offset >> 16) * 0x1000);
  if (low >= 0x8000) {
    segment = uint16_t(segment + 0x800);
    low = uint16_t(low - 0x8000);
  }
  return dos::FarPtr{low, segment};
}

uint8_t Launcher::script_byte(uint32_t position) const {
  return dos::peek8(image_address(script_image_offset() + position));
}

// In pieces of at most 8000h bytes, so that no piece runs past the end of its segment.
void Launcher::copy_from_image(uint32_t image_offset, dos::FarPtr to, uint16_t count) const {
  while (count > 0) {
    uint16_t piece = count < 0x8000 ? count : 0x8000;
    dos::far_copy(to, image_address(image_offset), piece);
    image_offset += piece;
    to = dos::FarPtr{uint16_t(to.off + piece), to.seg};
    count = uint16_t(count - piece);
  }
}

void Launcher::copy_from_script(uint32_t position, dos::FarPtr to, uint16_t count) const {
  copy_from_image(script_image_offset() + position, to, count);
}

}  // namespace selfbatch

// The program's name in its image's start-up trap is SELFBATCH.
using SELFBATCH = selfbatch::Launcher;
DOS_PROGRAM(SELFBATCH, selfbatch_launcher_program)
