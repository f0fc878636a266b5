// The interpreter's run: COMSPEC as a child with "/C" and the virtual name, or the command line
// handed to the resident interpreter through INT 2Eh with its resident variables prepared and
// put back.
#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "selfbatch/launcher/launcher.h"
#include "selfbatch/launcher/messages.h"

namespace selfbatch {

using namespace layout;

namespace {

constexpr char comspec[] = "COMSPEC=";
constexpr uint16_t comspec_length = 8;
constexpr uint16_t environment_limit = 0x8000;
constexpr uint16_t int2e_stack = 0xFFF0;

enum Int2eStep : uint8_t { nothing = 0, flags_byte = 1, batch_word = 2, stack_word = 3 };

}  // namespace

void Launcher::launch_interpreter() {
  if (mode_ == 0) {
    launch_with_exec();
  } else {
    launch_with_int2e();
  }
}

void Launcher::launch_with_exec() {
  uint16_t env = shared_environment_;
  uint16_t at = 0;
  bool found = false;
  while (env && at < environment_limit && dos::peek8(dos::FarPtr{at, env}) != 0) {
    found = true;
    for (uint16_t i = 0; i < comspec_length && found; ++i)
      found = dos::peek8(dos::FarPtr{uint16_t(at + i), env}) == uint8_t(comspec[i]);
    if (found) break;
    while (at < environment_limit && dos::peek8(dos::FarPtr{at, env}) != 0) ++at;
    ++at;
  }
  if (!found) {
    say(message::no_comspec);
    return;
  }
  dos::FarPtr parameters = dos::far_of(&exec_block_);
  dos::ExecParameters p(parameters);
  p.set_environment(shared_environment_);
  p.set_tail(dos::far_of(command_line_));
  p.set_fcb1(dos::FarPtr{0, 0});
  p.set_fcb2(dos::FarPtr{0, 0});
  if (!dos::exec_with_parameters(dos::FarPtr{uint16_t(at + comspec_length), env}, parameters))
    say(message::cannot_execute);
}

void Launcher::launch_with_int2e() {
  if (!prepare_int2e()) return;
  // The count goes over the "C": the line is the rest from the blank after it. The count is
  // that of the characters before the CR (the command line's count less 2): one less, as the
  // line was once built, cuts the last character of the user's arguments off for an
  // interpreter that reads the line by its count.
  uint8_t* line = command_line_ + 2;
  line[0] = uint8_t(command_line_[0] - 2);
  dos::FarPtr at = dos::far_of(line);
  dos::Regs r{};
  r.ds = at.seg;
  r.si = at.off;
  dos::intr(0x2E, r);
  undo_int2e();
}

bool Launcher::prepare_int2e() {
  dos::FarPtr entry = dos::get_vector(0x2E);
  uint16_t s = entry.seg;
  interpreter_segment_ = s;
  int2e_segment_ = s;
  auto at = [s](uint16_t off) { return dos::FarPtr{off, s}; };
  if (dos::peek8(entry) != 0x2E || dos::peek8(entry + 1) != 0x8F) {
    say(message::int2e_error);
    return false;
  }
  frame_at_ = dos::peek16(entry + 3);
  for (uint16_t k = 0; k < 3; ++k) saved_frame_[k] = dos::peek16(at(uint16_t(frame_at_ + 2 * k)));
  uint16_t m = 0;
  if (search_int2e(F, s, m)) {
    flags_at_ = dos::peek16(at(uint16_t(m + 10)));
    saved_flags_byte_ = dos::peek8(at(flags_at_));
    dos::poke8(at(flags_at_), 0);
  } else if (search_int2e(E, s, m)) {
    flags_at_ = dos::peek16(at(uint16_t(m + 7)));
    saved_flags_byte_ = dos::peek8(at(flags_at_));
    dos::poke8(at(flags_at_), uint8_t(saved_flags_byte_ & ~2));
  } else {
    put_back_int2e(nothing);
    return false;
  }
  if (!search_int2e(G, s, m)) {
    put_back_int2e(flags_byte);
    return false;
  }
  batch_at_ = dos::peek16(at(uint16_t(m + 5)));
  saved_batch_word_ = dos::peek16(at(batch_at_));
  dos::poke16(at(batch_at_), 0);
  if (!search_int2e(H, s, m)) {
    put_back_int2e(batch_word);
    return false;
  }
  stack_at_ = dos::peek16(at(uint16_t(m + 7)));
  saved_stack_word_ = dos::peek16(at(stack_at_));
  dos::poke16(at(stack_at_), int2e_stack);
  return true;
}

// A preparation that gave up: the message, and what it changed put back.
void Launcher::put_back_int2e(uint8_t steps_done) {
  uint16_t s = int2e_segment_;
  if (steps_done >= batch_word) dos::poke16(dos::FarPtr{batch_at_, s}, saved_batch_word_);
  if (steps_done >= flags_byte) dos::poke8(dos::FarPtr{flags_at_, s}, saved_flags_byte_);
  for (uint16_t k = 0; k < 3; ++k)
    dos::poke16(dos::FarPtr{uint16_t(frame_at_ + 2 * k), s}, saved_frame_[k]);
  say(message::int2e_error);
}

void Launcher::undo_int2e() {
  uint16_t s = int2e_segment_;
  dos::poke16(dos::FarPtr{stack_at_, s}, saved_stack_word_);
  uint16_t left = dos::peek16(dos::FarPtr{batch_at_, s});
  dos::poke16(dos::FarPtr{batch_at_, s}, saved_batch_word_);
  if (left) dos::free(left);
  dos::poke8(dos::FarPtr{flags_at_, s}, saved_flags_byte_);
  for (uint16_t k = 0; k < 3; ++k)
    dos::poke16(dos::FarPtr{uint16_t(frame_at_ + 2 * k), s}, saved_frame_[k]);
}

}  // namespace selfbatch
