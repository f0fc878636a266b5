// LSB-first bit fields over a line record: stream bit k is bit (k mod 8) of byte (k div 8), and
// a field's first stream bit is its least significant bit. Fields are at most 15 bits wide.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kez::format {

// Reads consecutive fields. The caller guarantees bytes up to the last field's end exist (the
// codecs read from a zero-padded copy of the record).
class BitReader {
 public:
  explicit BitReader(const uint8_t* bytes) : next_(bytes) {}

  uint16_t take(unsigned width) {
    while (bits_ < width) {
      buffer_ |= uint32_t(*next_++) << bits_;
      bits_ += 8;
    }
    uint16_t value = uint16_t(buffer_ & ((1u << width) - 1));
    buffer_ >>= width;
    bits_ -= width;
    return value;
  }

 private:
  const uint8_t* next_;
  uint32_t buffer_ = 0;
  unsigned bits_ = 0;
};

// Appends consecutive fields; finish() writes the last partial byte.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* bytes) : next_(bytes) {}

  void put(uint16_t value, unsigned width) {
    buffer_ |= uint32_t(value & ((1u << width) - 1)) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      *next_++ = uint8_t(buffer_);
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }
  void finish() {
    if (bits_ > 0) *next_++ = uint8_t(buffer_);
    buffer_ = 0;
    bits_ = 0;
  }

 private:
  uint8_t* next_;
  uint32_t buffer_ = 0;
  unsigned bits_ = 0;
};

}  // namespace kez::format
