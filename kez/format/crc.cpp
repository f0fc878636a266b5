#include "kez/format/crc.h"

#include <array>

namespace kez::format {
namespace {

constexpr uint16_t crc16_polynomial = 0x1021;
constexpr uint32_t crc32_polynomial_reflected = 0xEDB88320;

// Table k is the effect of a byte followed by k zero bytes, so with eight tables the inner
// loop takes eight bytes per step; any equivalent computation gives the same CRC. A real-mode
// program lives in one 64 KB segment, so there only table 0 is kept and every byte takes the
// byte-at-a-time step that the host uses for the last bytes.
#if defined(DOS_REAL_MODE)
constexpr size_t table_count = 1;
#else
constexpr size_t table_count = 8;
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

}  // namespace

uint16_t crc16_update(uint16_t reg, std::span<const uint8_t> bytes) {
  const auto& t = crc16_tables;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  if constexpr (table_count == 8) {
    for (; n >= 8; n -= 8, p += 8) {
      reg = uint16_t(t[7][uint8_t(reg >> 8) ^ p[0]] ^ t[6][uint8_t(reg) ^ p[1]] ^ t[5][p[2]] ^
                     t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    if (n >= 4) {
      reg = uint16_t(t[3][uint8_t(reg >> 8) ^ p[0]] ^ t[2][uint8_t(reg) ^ p[1]] ^ t[1][p[2]] ^
                     t[0][p[3]]);
      n -= 4;
      p += 4;
    }
  }
  for (; n > 0; --n, ++p) reg = uint16_t((reg << 8) ^ t[0][uint8_t(reg >> 8) ^ *p]);
  return reg;
}

uint32_t crc32_update(uint32_t reg, std::span<const uint8_t> bytes) {
  const auto& t = crc32_tables;
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  if constexpr (table_count == 8) {
    for (; n >= 8; n -= 8, p += 8) {
      uint32_t low = reg ^ get_le32(p);
      reg = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
  }
  for (; n > 0; --n, ++p) reg = (reg >> 8) ^ t[0][uint8_t(reg ^ *p)];
  return reg;
}

}  // namespace kez::format
