// Running an embedded program: the program block behind a copy of the launcher's PSP, the
// shared environment, the tail, the FCBs, the run flags and the exit gate turned into a far jump
// back to the return point.
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "selfbatch/launcher/launcher.h"

namespace selfbatch {

using namespace layout;

namespace {

// The program's stack is at FFFEh and its image, buffers and instance live in the one segment:
// a block of less than 64 KB would run it into memory that is not its own.
constexpr uint16_t smallest_program_block = 0x1000;
constexpr uint16_t largest_image = 0xFF00;
constexpr uint16_t embedded_header_size = 16;

}  // namespace

dos::Next Launcher::run_embedded(dos::Regs& r, uint32_t image_offset) {
  // 1. The largest free block.
  uint16_t largest = 0;
  auto block = dos::alloc(0xFFFF, &largest);
  for (int tries = 0; !block && largest != 0 && tries < 4; ++tries)
    block = dos::alloc(largest, &largest);
  if (!block) return answer(r, uint16_t(dos::Error::insufficient_memory), true);
  uint16_t seg = *block;
  uint16_t image_size =
      dos::peek16(image_address(image_offset + (program_image_size - image_origin)));
  // A block too small for the program, or an image whose size field cannot be right, fails the
  // load and execute as DOS fails a program that does not fit (this launcher's choice).
  if (dos::Mcb(uint16_t(seg - 1)).paragraphs() < smallest_program_block ||
      image_size < embedded_header_size || image_size > largest_image) {
    dos::free(seg);
    dos::Error e = image_size < embedded_header_size || image_size > largest_image
                       ? dos::Error::invalid_format
                       : dos::Error::insufficient_memory;
    return answer(r, uint16_t(e), true);
  }
  // 2. and 3.
  dos::far_copy(dos::FarPtr{0, seg}, dos::FarPtr{0, psp_}, dos::Psp::tail_offset);
  dos::poke16(dos::FarPtr{dos::Psp::environment_offset, seg}, shared_environment_);
  dos::copy_to_far(dos::FarPtr{dos::Psp::tail_offset, seg}, tail_, sizeof tail_);
  copy_from_image(image_offset, dos::FarPtr{image_origin, seg}, image_size);
  // 4. and 5.: the interpreter's registers and stack stay in r until the return point.
  // 6.
  dos::ParseAnswer first = dos::parse_fcb_name(dos::FarPtr{dos::Psp::tail_offset + 1, seg},
                                               dos::FarPtr{dos::Psp::fcb1_offset, seg},
                                               dos::parse_flags::skip_separators);
  dos::ParseAnswer second = dos::parse_fcb_name(first.stop, dos::FarPtr{dos::Psp::fcb2_offset, seg},
                                                dos::parse_flags::skip_separators);
  // 7.
  dos::poke8(dos::FarPtr{program_run_flags, seg}, run_flags_under_launcher);
  dos::FarPtr back = dos::far_of(&return_slot_);
  dos::FarPtr gate{program_exit_gate, seg};
  dos::poke8(gate, 0xEA);
  dos::poke16(gate + 1, back.off);
  dos::poke16(gate + 3, back.seg);
  // DOS gives a parent its disk transfer area back when a child ends; a program that set its
  // own would otherwise leave the interpreter's searches writing into the released block.
  dos::FarPtr interpreter_dta = dos::get_dta();
  // 8.
  dos::Regs start{};
  start.ds = start.es = start.ss = seg;
  start.sp = 0xFFFE;
  start.al = first.code;
  start.ah = second.code;
  start.flags = dos::Regs::interrupt_flag;
  dos::Regs ended = dos::run_until(dos::FarPtr{image_origin, seg}, start, return_slot_);
  // The return point.
  pending_return_code_ = ended.al;
  dos::set_dta(interpreter_dta);
  dos::free(seg);
  return answer(r, 0, false);
}

}  // namespace selfbatch
