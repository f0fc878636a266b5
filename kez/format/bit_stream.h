// LSB-first bit fields over a line record: stream bit k is bit (k mod 8) of byte (k div 8), and
// a field's first stream bit is its least significant bit. Fields are at most 15 bits wide.
//
// Both classes read or write whole 32-bit words (the inner loop of every codec), up to four
// bytes beyond the last field's first byte: callers give them zero-padded buffers.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kez::format {

// Every place the program runs (the host, real mode on x86) is little-endian, so a field can
// be read with one 32-bit load.
static_assert(std::endian::native == std::endian::little);

// The bytes a reader may load past a record's end: a field starts at most at the record's
// byte after it, and a load takes four bytes.
inline constexpr size_t bit_reader_look_ahead = 4;

class BitReader {
 public:
  explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}

  uint16_t take(unsigned width) {
    uint32_t window;
    __builtin_memcpy(&window, bytes_ + (position_ >> 3), sizeof window);
    uint16_t value = uint16_t((window >> (position_ & 7)) & ((1u << width) - 1));
    position_ += width;
    return value;
  }

 private:
  const uint8_t* bytes_;
  uint32_t position_ = 0;
};

// Appends fields. Each put stores the whole gathering register and moves on by the bytes it
// completed, so there is no branch on the field boundaries and the last partial byte is always
// in place.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* bytes) : next_(bytes) {}

  void put(uint16_t value, unsigned width) {
    buffer_ |= uint32_t(value & ((1u << width) - 1)) << bits_;
    bits_ += width;
    __builtin_memcpy(next_, &buffer_, sizeof buffer_);
    unsigned whole_bytes = bits_ >> 3;
    next_ += whole_bytes;
    buffer_ >>= whole_bytes * 8;
    bits_ &= 7;
  }

 private:
  uint8_t* next_;
  uint32_t buffer_ = 0;
  unsigned bits_ = 0;
};

}  // namespace kez::format
