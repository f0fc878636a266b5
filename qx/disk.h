// What the file, drive and RUN commands share: drive arguments, joined arguments, the path
// separators they print, and running command lines through the command interpreter.
#pragma once
#include <cstdint>

#include "dos/api/shift_jis.h"
#include "qx/context.h"
#include "qx/text.h"

namespace qx {

constexpr bool is_path_separator(uint8_t c) {
  return c == '\\' || c == '/';
}

constexpr bool is_letter(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether text[i] opens a double-byte character whose second byte is still part of the text.
inline bool pair_at(const char* text, uint16_t i) {
  return dos::is_sjis_lead(uint8_t(text[i])) && text[i + 1] != 0;
}

// The DOS drive number (1 = A) of a drive argument: its first character, in either case. An
// empty argument is the current drive (0); a character that is no letter names no drive.
constexpr uint8_t drive_number_of(const char* token) {
  constexpr uint8_t no_drive = 0xFF;
  if (token[0] == 0) return 0;
  if (!is_letter(uint8_t(token[0]))) return no_drive;
  return uint8_t(to_upper(uint8_t(token[0])) - 'A' + 1);
}

// Reads the drive argument at qx.at() (a token; none is the current drive).
inline uint8_t read_drive(Qx& qx) {
  if (qx.skip_blanks()) return 0;
  qx.read_token(qx.token(1));
  return drive_number_of(qx.token(1));
}

// Prints text (NUL-terminated, as DOS gave it) through result output with every path
// separator made the one of the run settings; a trail byte 5Ch is no separator.
inline void put_path(Qx& qx, const char* text, uint16_t length = 0xFFFF) {
  for (uint16_t i = 0; i < length && text[i] != 0; ++i) {
    if (pair_at(text, i) && i + 1 < length) {
      qx.put(uint8_t(text[i]));
      qx.put(uint8_t(text[++i]));
    } else if (is_path_separator(uint8_t(text[i]))) {
      qx.put(uint8_t(qx.settings.path_separator));
    } else {
      qx.put(uint8_t(text[i]));
    }
  }
}

// Runs each command line of text (ended by CR) through COMSPEC, as RUN does; the reports of
// RUN end the run.
void run_command_lines(Qx& qx, const uint8_t* text);

}  // namespace qx
