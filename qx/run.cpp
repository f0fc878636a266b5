// Running commands through the command interpreter named by COMSPEC: RUN, and UPDATE's COPY.
// While a command runs, QX keeps only its image, its working state and its stack (3BEh
// paragraphs) and gives the rest of its block back.
#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "qx/commands.h"
#include "qx/disk.h"

namespace qx {
namespace {

constexpr uint16_t kept_paragraphs = 0x3BE;
// Room behind the instance for the stack: the real-mode image's (and the rest of its data),
// more than the virtual machine's.
constexpr uint32_t stack_room = 0x1800;
constexpr uint8_t tail_text_capacity = 127;
constexpr std::string_view comspec = "COMSPEC=";

// What QX keeps: 3BEh paragraphs, or the paragraphs that image, instance and stack need when
// they take more (the real-mode image does).
uint16_t paragraphs_to_keep(Qx& qx) {
  const uint32_t start = uint32_t(qx.psp()) << 4;
  const uint32_t end = dos::far_of(&qx).linear() + sizeof(Qx) + stack_room;
  const uint32_t needed = (end - start + 15) / 16;
  return needed > kept_paragraphs ? uint16_t(needed) : kept_paragraphs;
}

// The command tail for the next command line of the text at qx.at(): the switch introducer,
// "C", a blank and the line up to a separating "&" ("&&" and "\&" stand for "&"), in tail
// (count byte, text, CR). qx.at() moves past the "&".
void build_tail(Qx& qx, uint8_t* tail) {
  uint8_t n = 0;
  auto keep = [&](uint8_t c) {
    if (n < tail_text_capacity) tail[1 + n++] = c;
  };
  keep(uint8_t(qx.settings.switch_char));
  keep('C');
  keep(' ');
  uint8_t* p = qx.at();
  while (*p != cr) {
    if (dos::is_sjis_lead(*p) && p[1] != cr) {
      keep(*p++);
      keep(*p++);
    } else if (*p == '&' && p[1] == '&') {
      keep('&');
      p += 2;
    } else if (*p == '\\' && p[1] == '&') {
      keep('&');
      p += 2;
    } else if (*p == '&') {
      ++p;
      break;
    } else {
      keep(*p++);
    }
  }
  qx.set_at(p);
  tail[0] = n;
  tail[1 + n] = cr;
}

// COMSPEC's value from QX's own environment (the name compared exactly, in upper case) into
// out; false when it is not there.
bool find_comspec(Qx& qx, char* out) {
  const uint16_t segment = dos::Psp(qx.psp()).environment();
  if (segment == 0) return false;
  const dos::Environment env(segment);
  constexpr uint16_t limit = 0x8000;
  for (uint16_t at = 0; at < limit && env.byte(at) != 0;) {
    uint16_t i = 0;
    while (i < comspec.size() && env.byte(uint16_t(at + i)) == uint8_t(comspec[i])) ++i;
    if (i == comspec.size()) {
      uint16_t n = 0;
      for (uint16_t v = uint16_t(at + i); env.byte(v) != 0 && n < token_capacity - 1; ++v) {
        out[n++] = char(env.byte(v));
      }
      out[n] = 0;
      return true;
    }
    while (at < limit && env.byte(at) != 0) ++at;
    ++at;
  }
  return false;
}

// Takes back the rest of the block: as much as DOS has, asking again with the largest size it
// reports while it answers "not enough memory".
void regrow(Qx& qx) {
  uint16_t largest = 0;
  dos::Status s = dos::resize(qx.psp(), 0xFFFF, &largest);
  for (int tries = 0; !s && s.error() == dos::Error::insufficient_memory && tries < 16; ++tries) {
    s = dos::resize(qx.psp(), largest, &largest);
  }
  if (!s) qx.fail(Message::memory_block_broken);
}

}  // namespace

void run_command_lines(Qx& qx, const uint8_t* text) {
  qx.set_at(const_cast<uint8_t*>(text));
  const bool interactive = qx.skip_blanks();
  uint8_t* tail = reinterpret_cast<uint8_t*>(qx.token(1));
  char* program = qx.token(0);
  do {
    if (interactive) {
      tail[0] = 0;  // an empty tail starts an interactive interpreter
      tail[1] = cr;
    } else {
      build_tail(qx, tail);
    }
    if (!dos::resize(qx.psp(), paragraphs_to_keep(qx))) qx.fail(Message::cannot_free_memory);
    if (!find_comspec(qx, program)) qx.fail(Message::no_comspec);
    if (!dos::exec(dos::far_of(program), dos::far_of(tail), 0)) {
      qx.fail(Message::comspec_not_found);
    }
    regrow(qx);
  } while (!qx.skip_blanks());
}

uint16_t run(Qx& qx, const Call&) {
  run_command_lines(qx, qx.at());
  return 0;
}

}  // namespace qx
