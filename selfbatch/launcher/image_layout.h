// The selfbatch image as bytes: the launcher header, the pattern table, the program table, the
// embedded-size word and the embedded-program header. The launcher reads these fields from its
// own segment and the image builder writes them, so both take every offset from here. Offsets
// are image offsets: offsets in the launcher's segment, the image's first byte at 100h.
#pragma once
#include <cstdint>

namespace selfbatch::layout {

// ---- Launcher header (100h-117h) ----
inline constexpr uint16_t image_origin = 0x100;
inline constexpr uint16_t jump = 0x100;              // E9h rel16 to the start-up code
inline constexpr uint16_t tag_103 = 0x103;           // 2 bytes, not read
inline constexpr uint16_t script_position = 0x105;   // 16 bits, from image offset 100h
inline constexpr uint16_t tag_107 = 0x107;           // 2 bytes, not read
inline constexpr uint16_t scramble_flag = 0x109;     // 0 = plain text
inline constexpr uint16_t reserved_10a = 0x10A;      // 7 bytes, not read
inline constexpr uint16_t script_length = 0x111;     // 32 bits
inline constexpr uint16_t interpreter_mode = 0x115;  // 0 = EXEC, else INT 2Eh
inline constexpr uint16_t option_flags = 0x116;
inline constexpr uint16_t reserved_117 = 0x117;
inline constexpr uint16_t header_end = 0x118;
// The own-copy test compares this many header bytes from 100h.
inline constexpr uint16_t own_copy_bytes = 15;

inline constexpr uint16_t tag_103_value = 0x3458;
inline constexpr uint16_t tag_107_value = 0xF8F9;
inline constexpr uint8_t reserved_10a_value[7] = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};

// ---- Option flags (116h) ----
namespace flag {
inline constexpr uint8_t keywords = 0x01;
inline constexpr uint8_t echo_off = 0x02;      // batch state byte loses bit 0
inline constexpr uint8_t own_name = 0x04;      // virtual name after the program's path
inline constexpr uint8_t windows = 0x08;       // set at start-up under Windows enhanced mode
inline constexpr uint8_t ignore_break = 0x10;  // Ctrl-C and Ctrl-Break ignored
inline constexpr uint8_t keep_environment = 0x40;
inline constexpr uint8_t embedded = 0x80;  // embedded programs present
}  // namespace flag
inline constexpr uint8_t default_flags = flag::keywords | flag::ignore_break | flag::embedded;

// ---- Launcher data: the pattern table, the program table and the embedded-size word ----
inline constexpr uint16_t pattern_table = 0x118;
inline constexpr uint16_t pattern_slot_size = 5;
inline constexpr uint16_t pattern_count = 8;
inline constexpr uint16_t program_table = pattern_table + pattern_count * pattern_slot_size;
inline constexpr uint16_t program_table_size = 198;
inline constexpr uint16_t embedded_size = program_table + program_table_size;
// The start-up code: in the virtual machine, the trap that names the launcher program.
inline constexpr uint16_t startup_code = embedded_size + 2;

// Program-table entry kinds: the byte after the name.
inline constexpr uint8_t entry_keyword = 0x01;
inline constexpr uint8_t entry_program = 0x00;

// The keywords in table order; the position is the action number.
enum Action : uint8_t { ongoto, ongosub, gosub, ret, exit, jmp, run_program };
inline constexpr const char* keywords[] = {"ONGOTO", "ONGOSUB", "GOSUB", "RETURN", "EXIT", "JMP"};

// Code patterns A to H: byte sequences of the interpreter's code the launcher looks for. C is
// compared over four bytes; its fifth byte only appears in the failure message.
enum Pattern : uint8_t { A, B, C, D, E, F, G, H };
inline constexpr uint8_t patterns[pattern_count][pattern_slot_size] = {
    {0x33, 0xF6, 0x80, 0x3C, 0x00}, {0xAA, 0x49, 0x3C, 0x0D, 0x75}, {0xB4, 0x4D, 0xCD, 0x21, 0x2E},
    {0x00, 0x1F, 0xB8, 0x00, 0x42}, {0x0A, 0xC0, 0x74, 0x05, 0x2E}, {0xB4, 0x49, 0xCD, 0x21, 0x89},
    {0xCD, 0x21, 0x58, 0xF7, 0x06}, {0x4C, 0xCD, 0x21, 0x0E, 0x1F}};
inline constexpr uint8_t compared_length(Pattern p) {
  return p == C ? 4 : 5;
}

// Unscrambling adds this constant after the XOR with (N - i) mod 256; the builder subtracts it
// first. Chosen once for launcher and builder alike.
inline constexpr uint8_t unscramble_addend = 0x5A;

inline constexpr uint8_t unscramble(uint8_t stored, uint32_t length, uint32_t index) {
  return uint8_t((stored ^ uint8_t(length - index)) + unscramble_addend);
}
inline constexpr uint8_t scramble(uint8_t plain, uint32_t length, uint32_t index) {
  return uint8_t(uint8_t(plain - unscramble_addend) ^ uint8_t(length - index));
}

// ---- Embedded-program header (offsets as loaded, origin 100h) ----
inline constexpr uint16_t program_run_flags = 0x105;
inline constexpr uint16_t program_image_size = 0x109;
inline constexpr uint16_t program_exit_gate = 0x10B;
inline constexpr uint8_t run_flags_under_launcher = 0x03;

}  // namespace selfbatch::layout
