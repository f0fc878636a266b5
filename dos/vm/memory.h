// The 1 MiB of real-mode memory, addressed as segment:offset with the 8086's 20-bit wrap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dos/api/platform.h"

namespace vm {

using dos::FarPtr;

class Memory {
 public:
  static constexpr uint32_t size = 1u << 20;
  static constexpr uint32_t mask = size - 1;

  Memory();

  static constexpr uint32_t linear(FarPtr p) { return p.linear() & mask; }
  static constexpr uint32_t linear(uint16_t seg, uint16_t off) { return linear(FarPtr{off, seg}); }

  uint8_t read8(FarPtr p) const { return bytes_[linear(p)]; }
  uint16_t read16(FarPtr p) const { return uint16_t(read8(p) | read8(p + 1) << 8); }
  uint32_t read32(FarPtr p) const { return read16(p) | uint32_t(read16(p + 2)) << 16; }
  FarPtr read_far(FarPtr p) const { return FarPtr{read16(p), read16(p + 2)}; }
  void write8(FarPtr p, uint8_t v) { bytes_[linear(p)] = v; }
  void write16(FarPtr p, uint16_t v) {
    write8(p, uint8_t(v));
    write8(p + 1, uint8_t(v >> 8));
  }
  void write32(FarPtr p, uint32_t v) {
    write16(p, uint16_t(v));
    write16(p + 2, uint16_t(v >> 16));
  }
  void write_far(FarPtr p, FarPtr v) {
    write16(p, v.off);
    write16(p + 2, v.seg);
  }

  // Copies wrap byte by byte, as the 8086 would address them.
  void read(FarPtr src, void* dst, size_t n) const;
  void write(FarPtr dst, const void* src, size_t n);
  void move(FarPtr dst, FarPtr src, size_t n);  // overlapping ranges behave like memmove
  void fill(FarPtr dst, uint8_t value, size_t n);

  // A zero-terminated string of at most max bytes (without the terminator).
  std::string read_string(FarPtr p, size_t max = 128) const;
  void write_string(FarPtr p, std::string_view s);  // with the terminating zero

  // Host access to memory, for the program instances the machine places there.
  uint8_t* host(uint32_t linear_address) { return bytes_ + (linear_address & mask); }
  const uint8_t* host_base() const { return bytes_; }
  bool contains(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= bytes_ && b < bytes_ + size;
  }
  uint32_t linear_of(const void* p) const {
    return uint32_t(static_cast<const uint8_t*>(p) - bytes_);
  }

 private:
  // Aligned to a page so that an instance placed at a linear address aligned to its type's
  // alignment is aligned on the host too.
  std::unique_ptr<uint8_t[]> storage_;
  uint8_t* bytes_;
};

}  // namespace vm
