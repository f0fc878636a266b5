#include "kez/format/crc.h"

#include <array>

namespace kez::format {
namespace {

constexpr uint16_t crc16_polynomial = 0x1021;
constexpr uint32_t crc32_polynomial_reflected = 0xEDB88320;

// Eight tables: table k is the effect of a byte followed by k zero bytes, so the inner loop
// takes eight bytes per step (any equivalent computation gives the same CRC).
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Crc16Tables make_crc16_tables() {
  Crc16Tables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t reg = uint16_t(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      reg = uint16_t((reg & 0x8000) ? (reg << 1) ^ crc16_polynomial : reg << 1);
    tables[0][i] = reg;
  }
  for (size_t k = 1; k < tables.size(); ++k)
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t previous = tables[k - 1][i];
      tables[k][i] = uint16_t((previous << 8) ^ tables[0][previous >> 8]);
    }
  return tables;
}

constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1) ? (reg >> 1) ^ crc32_polynomial_reflected : reg >> 1;
    table[i] = reg;
  }
  return table;
}

constexpr Crc16Tables crc16_tables = make_crc16_tables();
constexpr std::array<uint32_t, 256> crc32_table = make_crc32_table();

}  // namespace

uint16_t crc16_update(uint16_t reg, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  const auto& t = crc16_tables;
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
  for (; n > 0; --n, ++p) reg = uint16_t((reg << 8) ^ t[0][uint8_t(reg >> 8) ^ *p]);
  return reg;
}

uint32_t crc32_update(uint32_t reg, std::span<const uint8_t> bytes) {
  for (uint8_t byte : bytes) reg = (reg >> 8) ^ crc32_table[uint8_t(reg ^ byte)];
  return reg;
}

}  // namespace kez::format
