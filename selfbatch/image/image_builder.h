// Builds a selfbatch image: the launcher header, pattern table, program table, embedded-size
// word and start-up code, the launcher's data, the script area (scrambled or plain) and the
// embedded program images, with the 64-byte executable header or as a plain .COM file.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "selfbatch/launcher/image_layout.h"

namespace selfbatch::image {

// A program in the embedded form: a .COM image (origin 100h) whose first 16 bytes are the
// embedded-program header, its size word at offset 9 counting the whole image.
struct EmbeddedProgram {
  std::string name;  // as the script calls it: upper-case letters and digits, 1 to 8
  std::vector<uint8_t> image;
};

struct BuildOptions {
  uint8_t flags = layout::default_flags;
  uint8_t mode = 0;  // 0 = EXEC, 1 = INT 2Eh
  bool scramble = true;
  bool exe_header = true;  // false: a plain .COM file
};

struct BuildResult {
  std::vector<uint8_t> bytes;
  std::string error;  // empty when bytes hold the image
  bool ok() const { return error.empty(); }
};

BuildResult build_image(std::string_view script, const std::vector<EmbeddedProgram>& programs,
                        const BuildOptions& options = {});

// Where the parts of an image lie (image offsets), as the builder places them.
struct Placement {
  uint32_t script_offset;  // image offset of the script area's first byte
  uint32_t end;            // image offset one past the last byte
  std::vector<uint32_t> program_offsets;
};
Placement place(size_t script_length, const std::vector<EmbeddedProgram>& programs);

// The largest image the builder makes: it must leave conventional memory for the interpreter
// and a program block beside it. A plain .COM file holds at most FF00h bytes.
inline constexpr uint32_t largest_image = 0x70000;
inline constexpr uint32_t largest_com_image = 0xFF00;

}  // namespace selfbatch::image
