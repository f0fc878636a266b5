// Typed calls for the console, the keyboard and the clock: DOS console functions, fast console
// output (INT 29h), the keyboard BIOS (INT 16h), the BIOS time of day (INT 1Ah) and the DOS
// date and time. Text and buffers given to DOS must be in DOS memory (see far_of).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/api/platform.h"
#include "dos/api/result.h"

namespace dos {

// 40h on a handle with the bytes of text (in DOS memory); answers the count written, which a
// cooked console stops short at a byte 1Ah.
Result<uint16_t> write_text(uint16_t handle, std::string_view text);
// 09h: text ends with "$" and is in DOS memory.
void print_dollar(const char* text);

void put_char(uint8_t c);             // 02h (checks Ctrl-Break)
void direct_put(uint8_t c);           // 06h with DL != FFh
std::optional<uint8_t> direct_get();  // 06h with DL = FFh: a key if one is waiting
uint8_t read_key_echo();              // 01h
uint8_t read_key_raw();               // 07h: no echo, no Ctrl-Break check
uint8_t read_key();                   // 08h: no echo, checks Ctrl-Break
bool key_waiting();                   // 0Bh
// 0Ah: buffer[0] holds the capacity (including the CR); DOS sets buffer[1] to the count read
// and stores the line, ended by CR, from buffer[2].
void read_line(uint8_t* buffer);
// 0Ch: empties the type-ahead, then runs console function (01h, 06h, 07h, 08h or 0Ah) with dl
// (06h) or the line buffer (0Ah); answers AL.
uint8_t flush_and(uint8_t function, uint8_t dl = 0, uint8_t* line_buffer = nullptr);

void fast_put(uint8_t c);  // INT 29h

// ---- Keyboard BIOS (INT 16h): AH = scan code, AL = character ----
uint16_t bios_read_key();                 // 00h: waits
std::optional<uint16_t> bios_peek_key();  // 01h: the next key, left in the buffer
uint8_t bios_shift_state();               // 02h

// ---- BIOS time of day (INT 1Ah 00h): ticks since midnight, about 18.2 a second ----
struct BiosTicks {
  uint32_t ticks;
  bool midnight_passed;
};
BiosTicks bios_ticks();

// ---- DOS date and time (2Ah to 2Dh) ----
struct Date {
  uint16_t year;
  uint8_t month;
  uint8_t day;
  uint8_t weekday;  // 0 = Sunday; ignored by set_date
};
struct Time {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t hundredths;
};
Date get_date();
Status set_date(const Date& d);  // invalid_data when DOS rejects it
Time get_time();
Status set_time(const Time& t);  // invalid_data when DOS rejects it

}  // namespace dos
