#include "selfbatch/image/image_builder.h"

#include <algorithm>

#include "dos/vm/program_file.h"
#include "selfbatch/launcher/launcher.h"

namespace selfbatch::image {

namespace {

using namespace layout;

constexpr size_t exe_header_size = 64;
constexpr const char* launcher_name = "SELFBATCH";

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  put16(b, at, uint16_t(v));
  put16(b, at + 2, uint16_t(v >> 16));
}

uint32_t round16(uint32_t v) {
  return (v + 15) & ~15u;
}

// The start-up trap and, behind it, where the machine builds the launcher's instance: the
// paragraph after the trap holds the launcher's interrupt return, the instance follows. The
// script area starts behind the instance, so that the memory the launcher keeps holds it.
uint32_t launcher_data_end() {
  uint32_t trap_end =
      startup_code + uint32_t(vm::encode_program_trap({launcher_name, 0, 0}).size());
  uint32_t align = uint32_t(std::max<size_t>(selfbatch_launcher_program.instance_align, 1));
  uint32_t instance = (round16(trap_end) + 16 + align - 1) / align * align;
  return round16(instance + uint32_t(selfbatch_launcher_program.instance_size));
}

// The 64-byte header that makes DOS load the image like a .COM program.
std::vector<uint8_t> exe_header(size_t image_size) {
  size_t file_size = exe_header_size + image_size;
  std::vector<uint8_t> h(exe_header_size, 0);
  h[0] = 'M';
  h[1] = 'Z';
  put16(h, 0x02, uint16_t(file_size % 512));
  put16(h, 0x04, uint16_t((file_size + 511) / 512));
  put16(h, 0x08, exe_header_size / 16);
  size_t occupied = (image_origin + image_size + 15) / 16;
  put16(h, 0x0A, uint16_t(occupied < 0x1000 ? 0x1000 - occupied : 0));
  put16(h, 0x0C, 0xFFFF);
  put16(h, 0x0E, 0xFFF0);
  // An image that reaches the top of its segment would take the first DOS calls' frames at
  // FFFEh into its script: it starts on the stack the launcher moves to anyway, the upper half
  // of its PSP (the frames land behind the part of the tail the command line can carry).
  put16(h, 0x10, image_origin + image_size > 0xFFF0 ? 0x0100 : 0xFFFE);
  put16(h, 0x14, image_origin);
  put16(h, 0x16, 0xFFF0);
  put16(h, 0x18, 0x0040);
  return h;
}

std::string check_program(const EmbeddedProgram& p) {
  if (p.name.empty() || p.name.size() > 8)
    return "program name " + p.name + " must have 1 to 8 characters";
  for (char c : p.name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return "program name " + p.name + " must be upper-case letters, digits or _";
  }
  const auto& b = p.image;
  if (b.size() < 16 || b[0] != 0xEB || b[1] != 0x0E || size_t(b[9] | b[10] << 8) != b.size() ||
      b.size() > largest_com_image) {
    return p.name + " is not a program image of the embedded form";
  }
  return {};
}

}  // namespace

Placement place(size_t script_length, const std::vector<EmbeddedProgram>& programs) {
  Placement p{};
  p.script_offset = launcher_data_end();
  uint64_t at = uint64_t(p.script_offset) + script_length;
  for (const auto& program : programs) {
    p.program_offsets.push_back(uint32_t(at));
    at += program.image.size();
  }
  p.end = uint32_t(std::min<uint64_t>(at, 0xFFFFFFFFu));
  return p;
}

BuildResult build_image(std::string_view script, const std::vector<EmbeddedProgram>& given,
                        const BuildOptions& options) {
  // Without option flag 80h the launcher keeps no embedded images in memory, so the image
  // carries none and its table no program entries: nothing could run from released memory.
  const std::vector<EmbeddedProgram> none;
  const std::vector<EmbeddedProgram>& programs = (options.flags & flag::embedded) ? given : none;
  size_t table_bytes = 1;  // the end byte
  for (const char* k : keywords) table_bytes += std::string_view(k).size() + 1;
  uint32_t embedded_total = 0;
  for (const auto& p : programs) {
    if (std::string e = check_program(p); !e.empty()) return BuildResult{{}, e};
    table_bytes += p.name.size() + 5;
    embedded_total += uint32_t(p.image.size());
  }
  if (table_bytes > program_table_size)
    return BuildResult{{}, "too many embedded programs for the program table"};
  if (embedded_total > 0xFFFF)
    return BuildResult{{}, "the embedded programs take more than 64 KB together"};

  Placement where = place(script.size(), programs);
  uint32_t limit = options.exe_header ? largest_image : largest_com_image;
  uint64_t image_size = uint64_t(where.end) - image_origin;
  if (uint64_t(where.end) > limit + uint64_t(image_origin) || script.size() > limit) {
    uint64_t room = limit + uint64_t(image_origin) - where.script_offset - embedded_total;
    return BuildResult{{},
                       "the script has " + std::to_string(script.size()) +
                           " bytes; this image can carry at most " + std::to_string(room) +
                           (options.exe_header ? "" : " (a .COM file is one segment)")};
  }

  // Image offset X lies at index X - 100h.
  std::vector<uint8_t> img(size_t(image_size), 0);
  auto at = [](uint32_t image_offset) { return size_t(image_offset - image_origin); };
  img[at(jump)] = 0xE9;
  put16(img, at(jump) + 1, uint16_t(startup_code - (jump + 3)));
  put16(img, at(tag_103), tag_103_value);
  put16(img, at(script_position), uint16_t(where.script_offset - image_origin));
  put16(img, at(tag_107), tag_107_value);
  img[at(scramble_flag)] = options.scramble ? 1 : 0;
  std::copy(std::begin(reserved_10a_value), std::end(reserved_10a_value),
            img.begin() + at(reserved_10a));
  put32(img, at(script_length), uint32_t(script.size()));
  img[at(interpreter_mode)] = options.mode;
  img[at(option_flags)] = options.flags;
  for (uint16_t p = 0; p < pattern_count; ++p)
    std::copy(patterns[p], patterns[p] + pattern_slot_size,
              img.begin() + at(pattern_table) + p * pattern_slot_size);

  size_t t = at(program_table);
  for (const char* k : keywords) {
    for (const char* c = k; *c; ++c) img[t++] = uint8_t(*c);
    img[t++] = entry_keyword;
  }
  for (size_t i = 0; i < programs.size(); ++i) {
    for (char c : programs[i].name) img[t++] = uint8_t(c);
    img[t++] = entry_program;
    put32(img, t, where.program_offsets[i]);
    t += 4;
  }
  img[t] = 0;
  put16(img, at(embedded_size), uint16_t(embedded_total));

  // The trap's image size ends the launcher's part: the machine builds the instance behind it.
  size_t trap_size = vm::encode_program_trap({launcher_name, 0, 0}).size();
  std::vector<uint8_t> trap = vm::encode_program_trap(
      {launcher_name, 0, uint16_t(startup_code + trap_size - image_origin)});
  std::copy(trap.begin(), trap.end(), img.begin() + at(startup_code));

  for (size_t i = 0; i < script.size(); ++i) {
    uint8_t c = uint8_t(script[i]);
    img[at(where.script_offset) + i] =
        options.scramble ? scramble(c, uint32_t(script.size()), uint32_t(i)) : c;
  }
  for (size_t i = 0; i < programs.size(); ++i)
    std::copy(programs[i].image.begin(), programs[i].image.end(),
              img.begin() + at(where.program_offsets[i]));

  if (!options.exe_header) return BuildResult{std::move(img), {}};
  std::vector<uint8_t> file = exe_header(img.size());
  file.insert(file.end(), img.begin(), img.end());
  return BuildResult{std::move(file), {}};
}

}  // namespace selfbatch::image
