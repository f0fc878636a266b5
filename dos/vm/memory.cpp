#include "dos/vm/memory.h"

#include <cstring>

namespace vm {

namespace {
constexpr size_t alignment = 4096;
}

Memory::Memory() : storage_(new uint8_t[size + alignment]()) {
  auto address = reinterpret_cast<uintptr_t>(storage_.get());
  bytes_ = storage_.get() + (alignment - address % alignment) % alignment;
}

void Memory::read(FarPtr src, void* dst, size_t n) const {
  if (n == 0) return;
  auto* out = static_cast<uint8_t*>(dst);
  uint32_t from = linear(src);
  // Without a wrap, one copy; a program's buffer lives in this memory too, so it may overlap.
  if (from + n <= size) {
    std::memmove(out, bytes_ + from, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = bytes_[(from + i) & mask];
}

void Memory::write(FarPtr dst, const void* src, size_t n) {
  if (n == 0) return;
  auto* in = static_cast<const uint8_t*>(src);
  uint32_t to = linear(dst);
  if (to + n <= size) {
    std::memmove(bytes_ + to, in, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) bytes_[(to + i) & mask] = in[i];
}

void Memory::move(FarPtr dst, FarPtr src, size_t n) {
  uint32_t from = linear(src);
  uint32_t to = linear(dst);
  if (from + n <= size && to + n <= size) {
    std::memmove(bytes_ + to, bytes_ + from, n);
    return;
  }
  // Across the wrap: go through a copy, which is what memmove means here.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[n]);
  read(src, buffer.get(), n);
  write(dst, buffer.get(), n);
}

void Memory::fill(FarPtr dst, uint8_t value, size_t n) {
  uint32_t to = linear(dst);
  for (size_t i = 0; i < n; ++i) bytes_[(to + i) & mask] = value;
}

std::string Memory::read_string(FarPtr p, size_t max) const {
  std::string s;
  uint32_t from = linear(p);
  for (size_t i = 0; i < max; ++i) {
    uint8_t c = bytes_[(from + i) & mask];
    if (c == 0) break;
    s.push_back(char(c));
  }
  return s;
}

void Memory::write_string(FarPtr p, std::string_view s) {
  write(p, s.data(), s.size());
  write8(FarPtr{uint16_t(p.off + s.size()), p.seg}, 0);
}

}  // namespace vm
