// RPROBE.COM: exercises the real-mode platform primitives inside DOS. The first argument picks
// the check; each prints what it found on handle 1 and ends with a code the test compares.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/platform.h"
#include "dos/api/ports.h"
#include "dos/api/program.h"
#include "dos/api/system.h"

namespace {

using dos::FarPtr;
using dos::Next;
using dos::Regs;

constexpr uint8_t test_vector = 0x60;

class Probe {
 public:
  uint8_t main(const dos::Startup& start);

 private:
  void say(std::string_view text);
  void say_hex(uint16_t v);
  uint8_t check(bool ok, uint8_t number);

  uint8_t hello();
  uint8_t args(uint16_t psp);
  uint8_t far_memory();
  uint8_t interrupts();
  uint8_t run_until();
  uint8_t image();
  uint8_t echo_input();
  uint8_t ports();
  uint8_t launch(uint16_t psp, size_t at, uint16_t paragraphs);
  size_t free_handles(uint16_t psp);

  static Next count_calls(void* self, Regs& r);
  static Next answer_f0(void* self, Regs& r);

  std::array<char, 200> text_{};
  std::array<uint8_t, 130> tail_{};
  std::array<uint8_t, 64> near_{};
  dos::EntrySlot counter_slot_{};
  dos::EntrySlot hook_slot_{};
  dos::EntrySlot return_slot_{};
  FarPtr previous_21_{};
  uint16_t calls_ = 0;
  std::array<uint8_t, 16> code_{};  // a few instructions run by run_until
  std::array<char, 16> dollar_text_{};
  std::array<char, 64> program_name_{};
};

void Probe::say(std::string_view text) {
  std::copy(text.begin(), text.end(), text_.begin());
  dos::write_text(dos::stdout_handle, std::string_view(text_.data(), text.size()));
}

void Probe::say_hex(uint16_t v) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::array<char, 5> t{digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15],
                        digits[v & 15], ' '};
  say(std::string_view(t.data(), t.size()));
}

// Prints the number of the first failed check and makes it the exit code.
uint8_t Probe::check(bool ok, uint8_t number) {
  if (ok) return 0;
  say("failed ");
  say_hex(number);
  say("\r\n");
  return number;
}

uint8_t Probe::hello() {
  say("hello\r\n");
  std::copy_n("oops\r\n", 6, text_.begin());
  dos::write_text(dos::stderr_handle, std::string_view(text_.data(), 6));
  std::copy_n("dollar\r\n$", 9, dollar_text_.begin());
  dos::print_dollar(dollar_text_.data());
  return 3;
}

uint8_t Probe::args(uint16_t psp) {
  dos::copy_from_far(tail_.data(), FarPtr{0x80, psp}, 128);
  say("[");
  say(std::string_view(reinterpret_cast<const char*>(&tail_[1]), tail_[0]));
  say("]\r\n");
  return tail_[0];
}

uint8_t Probe::far_memory() {
  auto block = dos::alloc(0x1001);  // 64 KB and a paragraph: offsets past FFFFh via normalising
  if (!block) return check(false, 1);
  const FarPtr base{0, *block};
  dos::far_fill(base, 0xA5, 0xFFFF);
  uint8_t failed = check(dos::peek8(FarPtr{0xFFFE, *block}) == 0xA5, 2);
  dos::poke16(FarPtr{0xFFFF, *block}, 0x1234);  // straddles the end of the segment
  failed |= check(dos::peek8(FarPtr{0x000F, uint16_t(*block + 0xFFF)}) == 0x34 &&
                      dos::peek8(FarPtr{0, uint16_t(*block + 0x1000)}) == 0x12,
                  3);
  dos::poke32(FarPtr{0x10, *block}, 0x89ABCDEF);
  failed |= check(dos::peek32(FarPtr{0, uint16_t(*block + 1)}) == 0x89ABCDEF, 4);
  failed |= check(dos::peek16(FarPtr{0x12, *block}) == 0x89AB, 5);
  for (uint8_t i = 0; i < 32; ++i) near_[i] = i;
  dos::copy_to_far(FarPtr{0x100, *block}, near_.data(), 32);
  // Overlapping copies in both directions behave like memmove.
  dos::far_copy(FarPtr{0x104, *block}, FarPtr{0x100, *block}, 32);
  dos::copy_from_far(near_.data(), FarPtr{0x100, *block}, 36);
  failed |= check(near_[4] == 0 && near_[35] == 31 && near_[3] == 3, 6);
  dos::far_copy(FarPtr{0x100, *block}, FarPtr{0x104, *block}, 32);
  dos::copy_from_far(near_.data(), FarPtr{0x100, *block}, 32);
  failed |= check(near_[0] == 0 && near_[31] == 31, 7);
  failed |= check(dos::far_of(&near_).seg == dos::own_segment(), 8);
  dos::free(*block);
  if (failed == 0) say("far ok\r\n");
  return failed;
}

Next Probe::count_calls(void* self, Regs& r) {
  auto* probe = static_cast<Probe*>(self);
  ++probe->calls_;
  r.ax = uint16_t(r.ax + 1);
  r.set_carry(r.bx == 1);
  r.bx = r.ss;
  return Next::ret();
}

Next Probe::answer_f0(void* self, Regs& r) {
  auto* probe = static_cast<Probe*>(self);
  if (r.ah != 0xF0) return Next::jump(probe->previous_21_);
  r.ax = 0x1234;
  r.set_carry(false);
  return Next::ret();
}

uint8_t Probe::interrupts() {
  const FarPtr old_test = dos::get_vector(test_vector);
  dos::set_vector(test_vector, dos::make_entry(counter_slot_, count_calls, this));
  Regs r{};
  r.ax = 41;
  r.bx = 1;
  r.cx = 0x5555;
  r.ds = dos::own_segment();
  r.es = dos::own_segment();
  dos::intr(test_vector, r);
  uint8_t failed = check(r.ax == 42 && r.carry() && r.cx == 0x5555, 1);
  failed |= check(r.bx == dos::own_segment(), 2);  // the handler saw our stack
  r.bx = 0;
  dos::intr(test_vector, r);
  failed |= check(r.ax == 43 && !r.carry() && calls_ == 2, 3);
  dos::set_vector(test_vector, old_test);

  // A hook on INT 21h answers one function and passes every other one on.
  previous_21_ = dos::get_vector(0x21);
  dos::set_vector(0x21, dos::make_entry(hook_slot_, answer_f0, this));
  say("through the hook\r\n");
  Regs f0{};
  f0.ah = 0xF0;
  dos::intr(0x21, f0);
  failed |= check(f0.ax == 0x1234, 4);
  auto missing = dos::open(dollar_text_.data(), dos::open_mode::read);  // empty name
  failed |= check(!missing, 5);
  dos::set_vector(0x21, previous_21_);
  if (failed == 0) say("interrupts ok\r\n");
  return failed;
}

uint8_t Probe::run_until() {
  const FarPtr back = dos::make_return_point(return_slot_);
  // mov ax,1234h; mov bx,ss; jmp far back
  const std::array<uint8_t, 11> code = {0xB8,
                                        0x34,
                                        0x12,
                                        0x8C,
                                        0xD3,
                                        0xEA,
                                        uint8_t(back.off),
                                        uint8_t(back.off >> 8),
                                        uint8_t(back.seg),
                                        uint8_t(back.seg >> 8),
                                        0};
  std::copy(code.begin(), code.end(), code_.begin());
  Regs r{};
  r.cx = 0x7777;
  r.ds = dos::own_segment();
  r.es = dos::own_segment();
  Regs out = dos::run_until(dos::far_of(code_.data()), r, return_slot_);
  uint8_t failed = check(out.ax == 0x1234 && out.cx == 0x7777, 1);
  failed |= check(out.bx == dos::own_segment(), 2);

  // On a stack of its own, in a DOS block.
  auto stack = dos::alloc(0x100);
  if (!stack) return check(false, 3);
  r.ss = *stack;
  r.sp = 0xFFE;
  out = dos::run_until(dos::far_of(code_.data()), r, return_slot_);
  failed |= check(out.bx == *stack && out.ss == *stack && out.sp == 0xFFE, 4);

  // An entry reached on that foreign stack (INT 60h from the code) runs on ours and returns
  // there: mov ax,41; xor bx,bx; int 60h; jmp far back
  const std::array<uint8_t, 12> calling = {0xB8,
                                           41,
                                           0,
                                           0x31,
                                           0xDB,
                                           0xCD,
                                           test_vector,
                                           0xEA,
                                           uint8_t(back.off),
                                           uint8_t(back.off >> 8),
                                           uint8_t(back.seg),
                                           uint8_t(back.seg >> 8)};
  std::copy(calling.begin(), calling.end(), code_.begin());
  const FarPtr old_test = dos::get_vector(test_vector);
  dos::set_vector(test_vector, dos::make_entry(counter_slot_, count_calls, this));
  out = dos::run_until(dos::far_of(code_.data()), r, return_slot_);
  dos::set_vector(test_vector, old_test);
  failed |= check(out.ax == 42 && out.bx == *stack && out.sp == 0xFFE && !out.carry(), 5);
  dos::free(*stack);
  if (failed == 0) say("run_until ok\r\n");
  return failed;
}

// What the image holds as loaded: the header's run flags and exit gate, when it has one.
uint8_t Probe::image() {
  const uint16_t cs = dos::own_segment();
  say_hex(dos::peek16(FarPtr{0x100, cs}));
  say_hex(dos::peek8(FarPtr{0x105, cs}));
  say_hex(dos::peek16(FarPtr{0x109, cs}));
  say_hex(dos::peek8(FarPtr{0x10B, cs}));
  say("\r\n");
  return 42;
}

size_t Probe::free_handles(uint16_t psp) {
  size_t n = 0;
  for (uint16_t h = 0; h < 20; ++h) n += dos::peek8(FarPtr{uint16_t(0x18 + h), psp}) == 0xFF;
  return n;
}

// "l NAME TAIL": runs the embedded-header program NAME as the launcher does: a copy of our PSP,
// the tail at 80h, the image at 100h, run flags 03h and the exit gate turned into a far jump to
// a return point; CS = DS = ES = SS = the block, SP = FFFEh. Prints the code it returned with
// and whether it left handles open in our table (which is the one it used). "s NAME TAIL" does
// the same in a block too small for the program's data and stack.
uint8_t Probe::launch(uint16_t psp, size_t at, uint16_t paragraphs) {
  while (at <= tail_[0] && tail_[at] == ' ') ++at;
  size_t n = 0;
  while (at <= tail_[0] && tail_[at] != ' ' && n < program_name_.size() - 1) {
    program_name_[n++] = char(tail_[at++]);
  }
  program_name_[n] = 0;
  auto block = dos::alloc(paragraphs);
  if (!block) return check(false, 1);
  const uint16_t seg = *block;
  dos::far_copy(FarPtr{0, seg}, FarPtr{0, psp}, 0x80);
  const uint8_t tail_length = uint8_t(tail_[0] + 1 - at);
  dos::poke8(FarPtr{0x80, seg}, tail_length);
  dos::copy_to_far(FarPtr{0x81, seg}, &tail_[at], tail_length);
  dos::poke8(FarPtr{uint16_t(0x81 + tail_length), seg}, '\r');
  auto file = dos::open(program_name_.data(), dos::open_mode::read);
  if (!file) return check(false, 2);
  // No more than the block holds, whatever the file.
  auto size = dos::read_far(*file, FarPtr{0x100, seg}, uint16_t(paragraphs * 16u - 0x100));
  dos::close(*file);
  if (!size) return check(false, 3);

  const FarPtr back = dos::make_return_point(return_slot_);
  dos::poke8(FarPtr{0x105, seg}, 0x03);
  dos::poke8(FarPtr{0x10B, seg}, 0xEA);
  dos::poke16(FarPtr{0x10C, seg}, back.off);
  dos::poke16(FarPtr{0x10E, seg}, back.seg);
  const size_t handles_before = free_handles(psp);
  Regs r{};
  r.ds = r.es = r.ss = seg;
  r.sp = 0xFFFE;
  const Regs out = dos::run_until(FarPtr{0x100, seg}, r, return_slot_);
  const bool closed = free_handles(psp) == handles_before;
  dos::free(seg);
  say(closed ? "\r\nreturned " : "\r\nhandles left open, returned ");
  say_hex(out.al);
  say("\r\n");
  return out.al;
}

// Copies standard input to standard output.
uint8_t Probe::echo_input() {
  auto count = dos::read(dos::stdin_handle, near_.data(), uint16_t(near_.size()));
  if (!count) return 1;
  dos::write(dos::stdout_handle, near_.data(), *count);
  return 0;
}

// The CMOS clock's status register D (bit 7: its memory is valid) and an empty port, byte and
// word, through the IN and OUT instructions.
uint8_t Probe::ports() {
  dos::outport(0x70, 0x0D);
  const uint8_t status = dos::inport(0x71);
  const uint8_t empty = dos::inport(0x300);
  const uint16_t empty_word = dos::inport_word(0x300);
  say_hex(status & 0x80);
  say_hex(empty);
  say_hex(empty_word);
  say("\r\n");
  return 0;
}

uint8_t Probe::main(const dos::Startup& start) {
  dos::copy_from_far(tail_.data(), FarPtr{0x80, start.psp}, 128);
  size_t i = 1;
  while (i <= tail_[0] && tail_[i] == ' ') ++i;
  const char which = i <= tail_[0] ? char(tail_[i]) : '?';
  switch (which) {
    case 'h':
      return hello();
    case 'a':
      return args(start.psp);
    case 'f':
      return far_memory();
    case 'i':
      return interrupts();
    case 'r':
      return run_until();
    case 'm':
      return image();
    case 'e':
      return echo_input();
    case 'p':
      return ports();
    case 'l':
      return launch(start.psp, i + 1, 0x1000);
    case 's':
      return launch(start.psp, i + 1, 0x200);
    case 'x':
      dos::exit(77);
    case 'j': {
      // Through the stored exit gate, as an embedded program ends: INT 21h AH=4Ch there.
      Regs r{};
      r.ax = 0x4C21;
      dos::jump(FarPtr{0x10B, dos::own_segment()}, r);
    }
    default:
      return 255;
  }
}

}  // namespace

DOS_PROGRAM(Probe, probe_program)
