#include "kez/format/crc.h"

#include <array>

namespace kez::format {
namespace {

constexpr uint16_t crc16_polynomial = 0x1021;
constexpr uint32_t crc32_polynomial_reflected = 0xEDB88320;

// Table k is the effect of a byte followed by k zero bytes, so with sixteen tables the inner
// loop takes sixteen bytes per step; any equivalent computation gives the same CRC. A
// real-mode program lives in one 64 KB segment, so there only table 0 is kept and every byte
// takes the byte-at-a-time step that the host uses for the last bytes.
#if defined(DOS_REAL_MODE)
constexpr size_t table_count = 1;
#else
constexpr size_t table_count = 16;
#endif

template <class T>
using CrcTables = std::array<std::array<T, 256>, table_count>;

constexpr CrcTables<uint16_t> make_crc16_tables() {
  CrcTables<uint16_t> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t reg = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      reg = uint16_t((reg & 0x8000) ? (reg << 1) ^ crc16_polynomial : reg << 1);
    tables[0][i] = reg;
  }
  for (size_t k = 1; k < table_count; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t previous = tables[k - 1][i];
      tables[k][i] = uint16_t((previous << 8) ^ tables[0][previous >> 8]);
    }
  return tables;
}

constexpr CrcTables<uint32_t> make_crc32_tables() {
  CrcTables<uint32_t> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1) ? (reg >> 1) ^ crc32_polynomial_reflected : reg >> 1;
    tables[0][i] = reg;
  }
  for (size_t k = 1; k < table_count; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      uint32_t previous = tables[k - 1][i];
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  return tables;
}

constexpr CrcTables<uint16_t> crc16_tables = make_crc16_tables();
constexpr CrcTables<uint32_t> crc32_tables = make_crc32_tables();

// One step over N bytes: the register meets the first bytes, and each byte's table says what
// it becomes after the bytes that follow it.
template <size_t N>
uint16_t crc16_step(uint16_t reg, const uint8_t* p) {
  const auto& t = crc16_tables;
  uint16_t next = uint16_t(t[N - 1][uint8_t(reg >> 8) ^ p[0]] ^ t[N - 2][uint8_t(reg) ^ p[1]]);
  for (size_t i = 2; i < N; ++i) next ^= t[N - 1 - i][p[i]];
  return next;
}

template <size_t N>
uint32_t crc32_step(uint32_t reg, const uint8_t* p) {
  const auto& t = crc32_tables;
  uint32_t low = reg ^ get_le32(p);
  uint32_t next = t[N - 1][low & 0xFF] ^ t[N - 2][(low >> 8) & 0xFF] ^
                  t[N - 3][(low >> 16) & 0xFF] ^ t[N - 4][low >> 24];
  for (size_t i = 4; i < N; ++i) next ^= t[N - 1 - i][p[i]];
  return next;
}

}  // namespace

uint16_t crc16_update(uint16_t reg, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  if constexpr (table_count == 16) {
    for (; n >= 16; n -= 16, p += 16) reg = crc16_step<16>(reg, p);
    if (n >= 8) reg = crc16_step<8>(reg, p), n -= 8, p += 8;
    if (n >= 4) reg = crc16_step<4>(reg, p), n -= 4, p += 4;
  }
  for (; n > 0; --n, ++p) reg = uint16_t((reg << 8) ^ crc16_tables[0][uint8_t(reg >> 8) ^ *p]);
  return reg;
}

uint32_t crc32_update(uint32_t reg, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  if constexpr (table_count == 16) {
    for (; n >= 16; n -= 16, p += 16) reg = crc32_step<16>(reg, p);
    if (n >= 8) reg = crc32_step<8>(reg, p), n -= 8, p += 8;
    if (n >= 4) reg = crc32_step<4>(reg, p), n -= 4, p += 4;
  }
  for (; n > 0; --n, ++p) reg = (reg >> 8) ^ crc32_tables[0][uint8_t(reg ^ *p)];
  return reg;
}

}  // namespace kez::format
