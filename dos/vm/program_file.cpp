#include "dos/vm/program_file.h"

#include <cstring>
#include <stdexcept>

namespace vm {

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// The 16-byte embedded-program header, as the stored image carries it.
std::vector<uint8_t> embedded_header() {
  return {0xEB, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD,
          0xFC, 0x00, 0x00, 0xCD, 0x21, 0x00, 0x00, 0x00};
}

// The minimal executable header that makes DOS load the image like a .COM program: the whole
// segment is asked for, and CS and SS of FFF0h relative to the load segment are the PSP.
std::vector<uint8_t> exe_header(size_t image_size) {
  constexpr size_t header_size = 64;
  size_t file_size = header_size + image_size;
  std::vector<uint8_t> h(header_size, 0);
  h[0] = 'M';
  h[1] = 'Z';
  put16(h, 0x02, uint16_t(file_size % 512));
  put16(h, 0x04, uint16_t((file_size + 511) / 512));
  put16(h, 0x06, 0);
  put16(h, 0x08, header_size / 16);
  size_t occupied = (0x100 + image_size + 15) / 16;
  put16(h, 0x0A, uint16_t(occupied < 0x1000 ? 0x1000 - occupied : 0));
  put16(h, 0x0C, 0xFFFF);
  put16(h, 0x0E, 0xFFF0);
  put16(h, 0x10, 0xFFFE);
  put16(h, 0x14, 0x0100);
  put16(h, 0x16, 0xFFF0);
  put16(h, 0x18, 0x0040);
  return h;
}

}  // namespace

std::vector<uint8_t> encode_program_trap(const ProgramTrap& trap) {
  if (trap.name.empty() || trap.name.size() > 255) {
    throw std::invalid_argument("program name must have 1 to 255 characters");
  }
  std::vector<uint8_t> t(7 + trap.name.size());
  t[0] = trap_layout::opcode[0];
  t[1] = trap_layout::opcode[1];
  t[2] = trap_layout::kind_program;
  t[3] = trap.flags;
  put16(t, 4, trap.image_size);
  t[6] = uint8_t(trap.name.size());
  for (size_t i = 0; i < trap.name.size(); ++i) t[7 + i] = uint8_t(trap.name[i]);
  return t;
}

std::vector<uint8_t> build_program_file(const dos::ProgramInfo& info,
                                        const ProgramFileOptions& options) {
  ProgramTrap trap{info.name, 0, 0};
  std::vector<uint8_t> image;
  if (options.embedded_header) {
    image = embedded_header();
    trap.flags |= trap_layout::program_exits_through_gate;
  }
  size_t code_size = image.size() + encode_program_trap(trap).size();
  size_t image_size = options.image_size ? options.image_size : code_size;
  if (image_size < code_size) throw std::invalid_argument("image size smaller than the code");
  if (image_size > 0xFF00) throw std::invalid_argument("image does not fit in one segment");
  trap.image_size = uint16_t(image_size);
  std::vector<uint8_t> code = encode_program_trap(trap);
  image.insert(image.end(), code.begin(), code.end());
  image.resize(image_size, 0);
  if (options.embedded_header)
    put16(image, trap_layout::image_size_offset - 0x100, uint16_t(image_size));

  if (options.format == ProgramFileOptions::Format::com) return image;
  std::vector<uint8_t> file = exe_header(image.size());
  file.insert(file.end(), image.begin(), image.end());
  return file;
}

}  // namespace vm
