// Program files of native programs: bytes whose entry code is a trap naming the program, so a
// file copied to another drive or embedded in another image still starts the same program.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/api/program.h"

namespace vm {

struct ProgramFileOptions {
  enum class Format : uint8_t {
    com,         // plain .COM, loaded at PSP:0100h
    exe_header,  // the 64-byte executable header that makes DOS load the image like a .COM
  };
  Format format = Format::com;
  // The 16-byte embedded-program header: EBh 0Eh at 100h, run flags at 105h, image size at 109h,
  // exit gate CDh 21h 00h 00h 00h at 10Bh; the trap follows at 110h and main's exit code leaves
  // through the gate with AH = 4Ch.
  bool embedded_header = false;
  // Total image size (header included, without the 64-byte executable header); the image is
  // padded with zeros to it. 0 = just the code.
  uint16_t image_size = 0;
};

// Layout of the program-entry trap (offsets from its first byte).
namespace trap_layout {
inline constexpr uint8_t opcode[2] = {0x0F, 0x0B};  // UD2: never a real instruction of a program
inline constexpr uint8_t kind_native = 0x00;        // + 32-bit id of a registered entry
inline constexpr uint8_t kind_program = 0x01;       // + flags, 16-bit image size, name length, name
inline constexpr uint8_t kind_return_point = 0x02;  // + 32-bit id
inline constexpr uint8_t kind_interrupt_return = 0x03;  // where native code's INT calls return
inline constexpr uint8_t program_exits_through_gate = 0x01;
inline constexpr uint16_t exit_gate_offset = 0x10B;
inline constexpr uint16_t run_flags_offset = 0x105;
inline constexpr uint16_t image_size_offset = 0x109;
}  // namespace trap_layout

std::vector<uint8_t> build_program_file(const dos::ProgramInfo& info,
                                        const ProgramFileOptions& options = {});

// The program-entry trap at the start of code: the program's name, its flags and image size.
struct ProgramTrap {
  std::string name;
  uint8_t flags = 0;
  uint16_t image_size = 0;  // bytes from offset 100h to the end of the image
};
std::vector<uint8_t> encode_program_trap(const ProgramTrap& trap);

}  // namespace vm
