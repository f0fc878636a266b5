// The file scrambler's logic without DOS: the argument scan over the command tail and the
// transformation of one chunk. The transformation is its own inverse; it scrambles, it does
// not encrypt (a known plain file reveals the key stream).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tkt {

using KeyTable = std::array<uint8_t, 256>;

// The built-in key table: any fixed 256 bytes would do, files are restored only with the table
// they were scrambled with. A xorshift sequence gives bytes without a visible pattern.
constexpr KeyTable make_builtin_key_table() {
  KeyTable table{};
  uint32_t x = 0x544B5430;
  for (auto& b : table) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x >> 24);
  }
  return table;
}
inline constexpr KeyTable builtin_key_table = make_builtin_key_table();

// Result of the argument scan: error 0 (all three found), 1 (no input name), 2 (no output
// name) or 3 (no password); the offsets of the arguments in the text and the password length.
struct Arguments {
  uint8_t error = 0;
  uint8_t input = 0;
  uint8_t output = 0;
  uint8_t password = 0;
  uint8_t password_length = 0;
};

// text: the command tail from PSP 81h, ended by CR (the end of text counts as CR). Only blanks
// separate arguments; the two names are ended in place with a zero byte. A Shift-JIS trail
// byte is never a blank or CR, so the scan needs no double-byte rule.
Arguments scan_arguments(std::span<uint8_t> text);

// Where the next byte takes its password and key-table bytes; carried from chunk to chunk.
struct KeyPosition {
  uint8_t table = 0;
  uint8_t password = 0;
};

// out[i] = NOT (in[i] XOR password byte XOR key-table byte), advancing both positions per byte;
// the password position wraps at the password's end, the table position at 256.
void scramble(std::span<const uint8_t> in, std::span<uint8_t> out,
              std::span<const uint8_t> password, const KeyTable& key, KeyPosition& at);

}  // namespace tkt
