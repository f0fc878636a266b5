// RUN gives back all of QX's memory block except 3BEh paragraphs while a command runs: the
// PSP, QX's image, its instance and the stack room the machine keeps below the instance must
// lie inside them.
#include <gtest/gtest.h>

#include "dos/vm/program_file.h"
#include "qx/qx.h"

namespace {

constexpr size_t kept_bytes = 0x3BE * 16;  // 15,328
constexpr size_t psp_bytes = 0x100;
constexpr size_t return_trap_bytes = 16;  // the paragraph behind the image for INT returns
constexpr size_t stack_room = 0x800;

TEST(Fit, ImageInstanceAndStackFitInTheMemoryRunKeeps) {
  const size_t image = vm::build_program_file(qx_program, {.embedded_header = true}).size();
  const size_t image_end = (psp_bytes + image + 15) / 16 * 16;
  const size_t used = image_end + return_trap_bytes + qx_program.instance_size + stack_room;
  EXPECT_LE(used, kept_bytes) << "instance " << qx_program.instance_size << " bytes";
}

}  // namespace
