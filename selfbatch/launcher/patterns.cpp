// The interpreter's variables found by code patterns: the search with the own-copy test, the
// first-search preparation (environment word, batch position, return-code word, echo bit) and
// the accessors the keywords use.
#include "dos/api/console.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "selfbatch/launcher/launcher.h"
#include "selfbatch/launcher/messages.h"

namespace selfbatch {

using namespace layout;

namespace {

constexpr uint16_t search_range = 16384;
constexpr uint16_t far_table_search_range = 4096;
constexpr uint16_t dos_3_22 = 0x1603;
// The fatal search ends the current process with the code that no normal end of a batch
// program gives (this launcher's choice).
constexpr uint8_t fatal_search_exit_code = 0xFF;

uint16_t word_at(uint16_t segment, uint16_t offset) {
  return dos::peek16(dos::FarPtr{offset, segment});
}

char hex_digit(uint8_t v) {
  return char(v < 10 ? '0' + v : 'A' + v - 10);
}

}  // namespace

bool Launcher::search(Pattern p, uint16_t segment, uint16_t start, uint16_t& match) {
  uint16_t slot = uint16_t(pattern_table + p * pattern_slot_size);
  uint8_t pattern[pattern_slot_size];
  dos::copy_from_far(pattern, dos::FarPtr{slot, psp_}, pattern_slot_size);
  uint8_t length = compared_length(p);
  for (uint16_t i = 0; i < search_range; ++i) {
    uint16_t at = uint16_t(start + i);
    if (dos::peek8(dos::FarPtr{at, segment}) != pattern[0]) continue;
    bool same = true;
    for (uint8_t k = 1; k < length && same; ++k)
      same = dos::peek8(dos::FarPtr{uint16_t(at + k), segment}) == pattern[k];
    if (!same) continue;
    // A match inside a copy of a launcher's own pattern table is no interpreter code.
    uint16_t base = uint16_t(at - slot + image_origin);
    bool own_copy = true;
    for (uint16_t k = 0; k < own_copy_bytes && own_copy; ++k) {
      own_copy = dos::peek8(dos::FarPtr{uint16_t(base + k), segment}) ==
                 dos::peek8(dos::FarPtr{uint16_t(image_origin + k), psp_});
    }
    if (own_copy) return false;
    match = at;
    return true;
  }
  return false;
}

uint16_t Launcher::search_or_end(Pattern p, uint16_t segment, uint16_t start) {
  uint16_t match = 0;
  if (!search(p, segment, start, match)) pattern_not_found(p);
  return match;
}

void Launcher::pattern_not_found(Pattern p) {
  say(message::pattern_not_found);
  uint16_t slot = uint16_t(pattern_table + p * pattern_slot_size);
  for (uint16_t k = 0; k < pattern_slot_size; ++k) {
    uint8_t b = dos::peek8(dos::FarPtr{uint16_t(slot + k), psp_});
    dos::put_char(uint8_t(hex_digit(b >> 4)));
    dos::put_char(uint8_t(hex_digit(b & 15)));
  }
  say(message::reboot);
  dos::exit(fatal_search_exit_code);
}

bool Launcher::search_int2e(Pattern p, uint16_t segment, uint16_t& match) {
  return search(p, segment, 0, match);
}

void Launcher::prepare_interpreter(const dos::Regs& request) {
  dos::Version version = dos::version();
  uint16_t caller_cs = dos::peek16(dos::FarPtr{uint16_t(request.sp + 2), request.ss});
  uint16_t segment = version.ax == dos_3_22 ? caller_cs : request.ds;
  // The environment word.
  uint16_t m = search_or_end(A, segment, 0);
  uint16_t x = word_at(segment, uint16_t(m - 6));
  uint16_t y = word_at(segment, uint16_t(m - 2));
  uint16_t s = word_at(request.ss, x);
  environment_word_ = dos::FarPtr{y, s};
  saved_environment_word_ = dos::peek16(environment_word_);
  dos::poke16(environment_word_, shared_environment_);
  environment_swapped_ = true;
  // The batch segment variable and the batch position's offset in the batch block.
  m = search_or_end(D, segment, 0);
  batch_segment_variable_ = dos::FarPtr{word_at(segment, uint16_t(m - 9)), s};
  batch_position_offset_ = word_at(segment, uint16_t(m - 5));
  locate_return_code_word(version.ax);
  prepared_ = true;
  if (flags_ & flag::echo_off) clear_echo_bit(segment, search_or_end(B, segment, 0), request.ss);
}

void Launcher::locate_return_code_word(uint16_t version_ax) {
  uint16_t r0 = dos::Psp(psp_).parent();
  uint16_t s22 = word_at(0, 0x8A);
  uint16_t s24 = word_at(0, 0x92);
  if (dos::Psp(s22).parent() == s22) {
    r0 = s22;
  } else if (dos::Psp(s24).parent() == s24) {
    r0 = s24;
  }
  bool from_5 = (version_ax & 0xFF) >= 5;
  uint16_t segment = r0, start = 0;
  if (from_5) {
    // The exec code is reached through a far pointer: jmp far cs:[W], the pointer at W + 10h.
    uint16_t p = 0x100;
    bool found = false;
    for (uint16_t i = 0; i < far_table_search_range && !found; ++i) {
      p = uint16_t(0x100 + i);
      found = dos::peek8(dos::FarPtr{p, r0}) == 0x2E &&
              dos::peek8(dos::FarPtr{uint16_t(p + 1), r0}) == 0xFF;
    }
    if (!found) pattern_not_found(C);
    uint16_t w = word_at(r0, uint16_t(p + 3));
    start = word_at(r0, uint16_t(w + 0x10));
    segment = word_at(r0, uint16_t(w + 0x12));
  }
  uint16_t m = search_or_end(C, segment, start);
  uint16_t offset = word_at(segment, uint16_t(m + (from_5 ? 5 : 6)));
  uint16_t rc_segment = r0;
  if (version_ax == dos_3_22) {
    uint16_t s = word_at(r0, word_at(segment, uint16_t(m + 8)));
    uint16_t c = word_at(s, word_at(segment, uint16_t(m + 12)));
    offset = word_at(segment, uint16_t(m + 15));
    rc_segment = c ? c : r0;
  }
  return_code_word_ = dos::FarPtr{offset, rc_segment};
}

void Launcher::clear_echo_bit(uint16_t segment, uint16_t match, uint16_t caller_ss) {
  // The step forward ends with the pattern search's own range; without 8Eh 1Eh there the
  // pattern counts as not found (this launcher's choice).
  uint16_t t = uint16_t(match + 1);
  while (!(dos::peek8(dos::FarPtr{t, segment}) == 0x8E &&
           dos::peek8(dos::FarPtr{uint16_t(t + 1), segment}) == 0x1E)) {
    if (t >= search_range - 2) pattern_not_found(B);
    ++t;
  }
  uint16_t x2 = word_at(segment, uint16_t(t + 2));
  uint16_t z = word_at(segment, uint16_t(t + 6));
  uint16_t s2 = word_at(caller_ss, x2);
  dos::FarPtr state{z, s2};
  dos::poke8(state, uint8_t(dos::peek8(state) & ~1));
}

uint32_t Launcher::batch_position() {
  if (batch_segment_ == 0xFFFF) return 0;
  return dos::peek32(dos::FarPtr{batch_position_offset_, batch_segment_});
}

void Launcher::set_batch_position(uint32_t position) {
  if (batch_segment_ == 0xFFFF) return;
  dos::poke32(dos::FarPtr{batch_position_offset_, batch_segment_}, position);
}

uint16_t Launcher::interpreter_return_code() {
  return prepared_ ? dos::peek16(return_code_word_) : 0;
}

}  // namespace selfbatch
