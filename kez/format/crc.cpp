#include "kez/format/crc.h"

#include <array>

namespace kez::format {
namespace {

constexpr uint16_t crc16_polynomial = 0x1021;
constexpr uint32_t crc32_polynomial_reflected = 0xEDB88320;

// Table k is the effect of a byte followed by k zero bytes, so with eight tables the inner
// loop takes eight bytes per step; any equivalent computation gives the same CRC. A
// real-mode program lives in one 64 KB segment, so there only table 0 is kept and every byte
// takes the byte-at-a-time step that the host uses for the last bytes.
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

// What count zero bytes make of the register.
constexpr uint16_t crc16_zero_bytes(uint16_t reg, size_t count) {
  for (size_t i = 0; i < count; ++i) reg = uint16_t((reg << 8) ^ crc16_tables[0][reg >> 8]);
  return reg;
}

#if !defined(DOS_REAL_MODE)
// Long runs on a host processor with carry-less multiplication: the bytes are taken 16 at a
// time as a polynomial A = H x^64 + L, and A x^128 + next is folded to H (x^192 mod P) +
// L (x^128 mod P) + next, which has the same remainder. Four such sums, 64 bytes apart, are
// folded side by side (with x^576 and x^512) and then into one. The folded 16 bytes and the
// bytes left over go through the tables, from a zero register: the CRC depends only on the
// remainder of what came before. A register other than zero is the same as its value added
// to the first bytes.
using Vector128 = long long __attribute__((vector_size(16)));
using ByteVector128 = char __attribute__((vector_size(16)));

// Line records (three blocks and more) fold at least as fast as the tables take them.
constexpr size_t fold_minimum = 48;

// The powers that fold a sum over 16 bytes and over 64, each with the power for the half in
// lane 0 first.
struct FoldPowers {
  Vector128 by_16;
  Vector128 by_64;
};

#define KEZ_CARRY_LESS __attribute__((target("pclmul,ssse3")))

KEZ_CARRY_LESS inline Vector128 fold(Vector128 sum, Vector128 powers) {
  return __builtin_ia32_pclmulqdq128(sum, powers, 0x00) ^
         __builtin_ia32_pclmulqdq128(sum, powers, 0x11);
}

// Folds the n bytes from p on (a multiple of 16) into sum.
template <Vector128 (*load)(const uint8_t*)>
KEZ_CARRY_LESS Vector128 fold_blocks(Vector128 sum, const FoldPowers& powers, const uint8_t* p,
                                     size_t n) {
  if (n >= 4 * 16 + 3 * 16) {
    Vector128 sums[4] = {sum, load(p), load(p + 16), load(p + 32)};
    for (p += 48, n -= 48; n >= 64; p += 64, n -= 64)
      for (int i = 0; i < 4; ++i) sums[i] = fold(sums[i], powers.by_64) ^ load(p + 16 * i);
    sum = sums[0];
    for (int i = 1; i < 4; ++i) sum = fold(sum, powers.by_16) ^ sums[i];
  }
  for (; n >= 16; p += 16, n -= 16) sum = fold(sum, powers.by_16) ^ load(p);
  return sum;
}

constexpr uint64_t crc16_x_power_mod(unsigned power) {
  uint32_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & 0x10000) remainder ^= 0x10000 | crc16_polynomial;
  }
  return remainder;
}

// CRC-16 takes bytes most significant bit first: lane 1 holds H, the first eight bytes.
KEZ_CARRY_LESS Vector128 load_big_endian(const uint8_t* p) {
  Vector128 bytes;
  __builtin_memcpy(&bytes, p, sizeof bytes);
  const Vector128 reversed = {0x08090A0B0C0D0E0F, 0x0001020304050607};
  return Vector128(__builtin_ia32_pshufb128(ByteVector128(bytes), ByteVector128(reversed)));
}

// The register from 0 over the 16 bytes of sum: A x^16 mod P for A = H x^64 + L. Split into
// 32-bit quarters, A x^16 = Hh x^112 + Hl x^80 + Lh x^48 + Ll x^16, and each quarter times
// its power's remainder has fewer than 48 bits; their sum W then leaves the register
// (W div x^16) x^16 mod P + (W mod x^16): four table lookups instead of sixteen.
KEZ_CARRY_LESS uint16_t crc16_reduce(Vector128 sum) {
  constexpr Vector128 high_powers = {int64_t(crc16_x_power_mod(48)),
                                     int64_t(crc16_x_power_mod(112))};
  constexpr Vector128 low_powers = {int64_t(crc16_x_power_mod(16)), int64_t(crc16_x_power_mod(80))};
  const uint64_t h = uint64_t(sum[1]), l = uint64_t(sum[0]);
  const Vector128 highs = {int64_t(l >> 32), int64_t(h >> 32)};
  const Vector128 lows = {int64_t(l & 0xFFFFFFFF), int64_t(h & 0xFFFFFFFF)};
  const uint64_t w = uint64_t((fold(highs, high_powers) ^ fold(lows, low_powers))[0]);
  const auto& t = crc16_tables;
  return uint16_t(t[3][uint8_t(w >> 40)] ^ t[2][uint8_t(w >> 32)] ^ t[1][uint8_t(w >> 24)] ^
                  t[0][uint8_t(w >> 16)] ^ uint16_t(w));
}

// The register after n bytes from p on, n a multiple of 16 and at least 16.
KEZ_CARRY_LESS uint16_t crc16_fold(uint16_t reg, const uint8_t* p, size_t n) {
  constexpr FoldPowers powers = {{crc16_x_power_mod(128), crc16_x_power_mod(192)},
                                 {crc16_x_power_mod(512), crc16_x_power_mod(576)}};
  Vector128 sum = load_big_endian(p);
  sum[1] ^= int64_t(uint64_t(reg) << 48);
  sum = fold_blocks<load_big_endian>(sum, powers, p + 16, n - 16);
  return crc16_reduce(sum);
}

// CRC-32 takes bytes in its reflected bit order: bit j of a 64-bit half stands for x^(63 - j),
// and lane 0 holds H. A product of two reflected halves comes out one bit short of the
// reflected 128-bit order, so every power is one less.
constexpr uint64_t crc32_reflected_x_power_mod(unsigned power) {
  uint64_t remainder = 1;
  for (unsigned i = 0; i < power; ++i) {
    remainder <<= 1;
    if (remainder & 0x100000000) remainder ^= 0x104C11DB7;
  }
  uint64_t reflected = 0;
  for (unsigned bit = 0; bit < 32; ++bit)
    if (remainder & (uint64_t(1) << bit)) reflected |= uint64_t(1) << (63 - bit);
  return reflected;
}

KEZ_CARRY_LESS Vector128 load_little_endian(const uint8_t* p) {
  Vector128 bytes;
  __builtin_memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

KEZ_CARRY_LESS uint32_t crc32_fold(uint32_t reg, const uint8_t* p, size_t n) {
  constexpr FoldPowers powers = {
      {int64_t(crc32_reflected_x_power_mod(191)), int64_t(crc32_reflected_x_power_mod(127))},
      {int64_t(crc32_reflected_x_power_mod(575)), int64_t(crc32_reflected_x_power_mod(511))}};
  Vector128 sum = load_little_endian(p);
  sum[0] ^= reg;
  sum = fold_blocks<load_little_endian>(sum, powers, p + 16, n - 16);
  uint8_t rest[16];
  __builtin_memcpy(rest, &sum, sizeof rest);
  return crc32_step<8>(crc32_step<8>(0, rest), rest + 8);
}

// Both registers over the same n bytes from p (a multiple of 16, at least 16), folded side by
// side: each 16 bytes are loaded once for the two, and eight sums are under way at a time.
KEZ_CARRY_LESS void crc16_crc32_fold(uint16_t& reg16, uint32_t& reg32, const uint8_t* p, size_t n) {
  constexpr FoldPowers powers16 = {{crc16_x_power_mod(128), crc16_x_power_mod(192)},
                                   {crc16_x_power_mod(512), crc16_x_power_mod(576)}};
  constexpr FoldPowers powers32 = {
      {int64_t(crc32_reflected_x_power_mod(191)), int64_t(crc32_reflected_x_power_mod(127))},
      {int64_t(crc32_reflected_x_power_mod(575)), int64_t(crc32_reflected_x_power_mod(511))}};
  Vector128 sum32 = load_little_endian(p);
  Vector128 sum16 = load_big_endian(p);
  sum16[1] ^= int64_t(uint64_t(reg16) << 48);
  sum32[0] ^= reg32;
  p += 16, n -= 16;
  if (n >= 4 * 16 + 3 * 16) {
    Vector128 sums16[4] = {sum16}, sums32[4] = {sum32};
    for (int i = 1; i < 4; ++i) {
      sums32[i] = load_little_endian(p + 16 * (i - 1));
      sums16[i] = load_big_endian(p + 16 * (i - 1));
    }
    for (p += 48, n -= 48; n >= 64; p += 64, n -= 64)
      for (int i = 0; i < 4; ++i) {
        sums16[i] = fold(sums16[i], powers16.by_64) ^ load_big_endian(p + 16 * i);
        sums32[i] = fold(sums32[i], powers32.by_64) ^ load_little_endian(p + 16 * i);
      }
    sum16 = sums16[0];
    sum32 = sums32[0];
    for (int i = 1; i < 4; ++i) {
      sum16 = fold(sum16, powers16.by_16) ^ sums16[i];
      sum32 = fold(sum32, powers32.by_16) ^ sums32[i];
    }
  }
  for (; n >= 16; p += 16, n -= 16) {
    sum16 = fold(sum16, powers16.by_16) ^ load_big_endian(p);
    sum32 = fold(sum32, powers32.by_16) ^ load_little_endian(p);
  }
  reg16 = crc16_reduce(sum16);
  uint8_t rest[16];
  __builtin_memcpy(rest, &sum32, sizeof rest);
  reg32 = crc32_step<8>(crc32_step<8>(0, rest), rest + 8);
}

// What length zero bytes make of 0xFFFF: the register from 0xFFFF over a run is that plus the
// register from 0.
constexpr auto start_after = [] {
  std::array<uint16_t, 81> registers{};
  for (size_t n = 0; n < registers.size(); ++n) registers[n] = crc16_zero_bytes(crc16_initial, n);
  return registers;
}();
constexpr uint16_t start_after_zeros(size_t length) {
  return start_after[length];
}

static constexpr uint8_t keep_from[32] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The register from 0 over a window of 16 bytes given as first (in memory order) and the
// window - 16 bytes (a multiple of 16, up to 64) from next on.
KEZ_CARRY_LESS uint16_t crc16_fold_window(Vector128 first, const uint8_t* next, size_t window) {
  constexpr FoldPowers powers = {{crc16_x_power_mod(128), crc16_x_power_mod(192)},
                                 {crc16_x_power_mod(512), crc16_x_power_mod(576)}};
  const Vector128 reversed = {0x08090A0B0C0D0E0F, 0x0001020304050607};
  Vector128 sum =
      Vector128(__builtin_ia32_pshufb128(ByteVector128(first), ByteVector128(reversed)));
  for (size_t at = 16; at < window; at += 16)
    sum = fold(sum, powers.by_16) ^ load_big_endian(next + at - 16);
  return crc16_reduce(sum);
}

// The register from 0 over window bytes from p (a multiple of 16, up to 80) with the first
// skip bytes (below 16) taken as zero. From register 0, zeros in front change nothing, so a
// record of window - skip bytes is folded whole, without bytes left over for the tables.
KEZ_CARRY_LESS uint16_t crc16_fold_front_padded(const uint8_t* p, size_t window, size_t skip) {
  Vector128 first, mask;
  __builtin_memcpy(&first, p, sizeof first);
  __builtin_memcpy(&mask, keep_from + 16 - skip, sizeof mask);
  return crc16_fold_window(first & mask, p + 16, window);
}

// The registers from 0 over count records [first_line + k][payload k] of Length bytes, each
// folded as a window of whole 16-byte pieces that starts skip + 1 bytes before its payload:
// the bytes in front (the end of the payload before) are masked to zero and the number put in.
// The first record has nothing in front and is put together in a copy.
template <size_t Length>
KEZ_CARRY_LESS void crc16_fold_numbered(const uint8_t* payloads, uint8_t first_line, size_t count,
                                        uint16_t* out, bool in_front = false) {
  constexpr size_t payload_size = Length - 1;
  constexpr size_t window = (Length + 15) / 16 * 16, skip = window - Length;
  static_assert(window <= 80 && payload_size > skip);
  constexpr FoldPowers powers = {{crc16_x_power_mod(128), crc16_x_power_mod(192)},
                                 {crc16_x_power_mod(512), crc16_x_power_mod(576)}};
  const Vector128 reversed = {0x08090A0B0C0D0E0F, 0x0001020304050607};
  Vector128 keep;
  __builtin_memcpy(&keep, keep_from + 16 - skip - 1, sizeof keep);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* start = payloads + k * payload_size - skip - 1;
    Vector128 first;
    if (k == 0 && !in_front) {
      uint8_t head[16] = {};
      __builtin_memcpy(head + skip + 1, payloads, 15 - skip);
      __builtin_memcpy(&first, head, sizeof first);
    } else {
      __builtin_memcpy(&first, start, sizeof first);
      first &= keep;
    }
    const uint64_t number = uint64_t(uint8_t(first_line + k)) << (8 * (skip % 8));
    first[skip / 8] |= int64_t(number);
    Vector128 sum =
        Vector128(__builtin_ia32_pshufb128(ByteVector128(first), ByteVector128(reversed)));
    for (size_t at = 16; at < window; at += 16)
      sum = fold(sum, powers.by_16) ^ load_big_endian(start + at);
    out[k] = crc16_final(uint16_t(start_after_zeros(Length) ^ crc16_reduce(sum)));
  }
}

// r x^(8m) mod P, given x^(8m - 16) mod P: the register r moved past m zero bytes.
KEZ_CARRY_LESS uint16_t crc16_past_zeros(uint16_t r, uint64_t power_less_16) {
  const Vector128 value = {int64_t(r), 0}, power = {int64_t(power_less_16), 0};
  return crc16_reduce(__builtin_ia32_pclmulqdq128(value, power, 0x00));
}

// Where the host multiplies two pairs at once (256-bit carry-less multiplication), the
// checksum pass takes 128 bytes a step: four sums of 32 bytes (two 16-byte sums each) per CRC,
// folded over 128 bytes, and at the end its eight 16-byte sums into one, in order.
#define KEZ_WIDE_CARRY_LESS __attribute__((target("vpclmulqdq,pclmul,avx2")))
using Vector256 = long long __attribute__((vector_size(32)));
using ByteVector256 = char __attribute__((vector_size(32)));

constexpr size_t wide_step = 128;

template <int Select>
KEZ_WIDE_CARRY_LESS inline Vector256 multiply_pairs(Vector256 a, Vector256 b) {
#if defined(__clang__)
  return __builtin_ia32_pclmulqdq256(a, b, Select);
#else
  return __builtin_ia32_vpclmulqdq_v4di(a, b, Select);
#endif
}

KEZ_WIDE_CARRY_LESS inline Vector256 fold_wide(Vector256 sum, Vector256 powers) {
  return multiply_pairs<0x00>(sum, powers) ^ multiply_pairs<0x11>(sum, powers);
}

KEZ_WIDE_CARRY_LESS inline Vector256 load_wide(const uint8_t* p) {
  Vector256 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

KEZ_WIDE_CARRY_LESS inline Vector256 load_wide_big_endian(const uint8_t* p) {
  const ByteVector256 reversed = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                  15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return Vector256(__builtin_ia32_pshufb256(ByteVector256(load_wide(p)), reversed));
}

// n a multiple of 16, at least wide_step.
KEZ_WIDE_CARRY_LESS void crc16_crc32_fold_wide(uint16_t& reg16, uint32_t& reg32, const uint8_t* p,
                                               size_t n) {
  const Vector256 by_step16 = {
      int64_t(crc16_x_power_mod(8 * wide_step)), int64_t(crc16_x_power_mod(8 * wide_step + 64)),
      int64_t(crc16_x_power_mod(8 * wide_step)), int64_t(crc16_x_power_mod(8 * wide_step + 64))};
  const Vector256 by_step32 = {int64_t(crc32_reflected_x_power_mod(8 * wide_step + 63)),
                               int64_t(crc32_reflected_x_power_mod(8 * wide_step - 1)),
                               int64_t(crc32_reflected_x_power_mod(8 * wide_step + 63)),
                               int64_t(crc32_reflected_x_power_mod(8 * wide_step - 1))};
  Vector256 sums16[4], sums32[4];
  for (int i = 0; i < 4; ++i) {
    sums16[i] = load_wide_big_endian(p + 32 * i);
    sums32[i] = load_wide(p + 32 * i);
  }
  sums16[0][1] ^= int64_t(uint64_t(reg16) << 48);
  sums32[0][0] ^= reg32;
  for (p += wide_step, n -= wide_step; n >= wide_step; p += wide_step, n -= wide_step)
    for (int i = 0; i < 4; ++i) {
      sums16[i] = fold_wide(sums16[i], by_step16) ^ load_wide_big_endian(p + 32 * i);
      sums32[i] = fold_wide(sums32[i], by_step32) ^ load_wide(p + 32 * i);
    }
  constexpr Vector128 by_16_16 = {int64_t(crc16_x_power_mod(128)), int64_t(crc16_x_power_mod(192))};
  constexpr Vector128 by_16_32 = {int64_t(crc32_reflected_x_power_mod(191)),
                                  int64_t(crc32_reflected_x_power_mod(127))};
  Vector128 sum16 = {sums16[0][0], sums16[0][1]}, sum32 = {sums32[0][0], sums32[0][1]};
  for (int k = 1; k < 8; ++k) {
    const Vector256& w16 = sums16[k / 2];
    const Vector256& w32 = sums32[k / 2];
    int lane = 2 * (k % 2);
    sum16 = fold(sum16, by_16_16) ^ Vector128 { w16[lane], w16[lane + 1] };
    sum32 = fold(sum32, by_16_32) ^ Vector128 { w32[lane], w32[lane + 1] };
  }
  for (; n >= 16; p += 16, n -= 16) {
    sum16 = fold(sum16, by_16_16) ^ load_big_endian(p);
    sum32 = fold(sum32, by_16_32) ^ load_little_endian(p);
  }
  reg16 = crc16_reduce(sum16);
  uint8_t rest[16];
  __builtin_memcpy(rest, &sum32, sizeof rest);
  reg32 = crc32_step<8>(crc32_step<8>(0, rest), rest + 8);
  // The compiler leaves the upper vector halves dirty here, and every legacy SSE instruction
  // after that runs slower until they are cleared.
  __builtin_ia32_vzeroupper();
}

KEZ_WIDE_CARRY_LESS inline Vector256 load_pair(const uint8_t* low, const uint8_t* high) {
  Vector128 a, b;
  __builtin_memcpy(&a, low, sizeof a);
  __builtin_memcpy(&b, high, sizeof b);
  return __builtin_shufflevector(a, b, 0, 1, 2, 3);
}

KEZ_WIDE_CARRY_LESS inline Vector256 big_endian_pair(Vector256 v) {
  const ByteVector256 reversed = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                  15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return Vector256(__builtin_ia32_pshufb256(ByteVector256(v), reversed));
}

// crc16_fold_numbered for records 1 to count - 1, two at a time, one in each half (record 0,
// with nothing in front, and an odd one left at the end go the narrow way).
template <size_t Length>
KEZ_WIDE_CARRY_LESS void crc16_fold_numbered_pairs(const uint8_t* payloads, uint8_t first_line,
                                                   size_t count, uint16_t* out) {
  constexpr size_t payload_size = Length - 1;
  constexpr size_t window = (Length + 15) / 16 * 16, skip = window - Length;
  const Vector256 by_16 = {int64_t(crc16_x_power_mod(128)), int64_t(crc16_x_power_mod(192)),
                           int64_t(crc16_x_power_mod(128)), int64_t(crc16_x_power_mod(192))};
  const Vector256 high_powers = {int64_t(crc16_x_power_mod(48)), int64_t(crc16_x_power_mod(112)),
                                 int64_t(crc16_x_power_mod(48)), int64_t(crc16_x_power_mod(112))};
  const Vector256 low_powers = {int64_t(crc16_x_power_mod(16)), int64_t(crc16_x_power_mod(80)),
                                int64_t(crc16_x_power_mod(16)), int64_t(crc16_x_power_mod(80))};
  Vector128 keep128;
  __builtin_memcpy(&keep128, keep_from + 16 - skip - 1, sizeof keep128);
  const Vector256 keep = __builtin_shufflevector(keep128, keep128, 0, 1, 0, 1);
  const auto& t = crc16_tables;
  if (count == 0) return;
  size_t k = 1;
  for (; k + 1 < count; k += 2) {
    const uint8_t* start = payloads + k * payload_size - skip - 1;
    Vector256 first = load_pair(start, start + payload_size) & keep;
    first[skip / 8] |= int64_t(uint64_t(uint8_t(first_line + k)) << (8 * (skip % 8)));
    first[2 + skip / 8] |= int64_t(uint64_t(uint8_t(first_line + k + 1)) << (8 * (skip % 8)));
    Vector256 sum = big_endian_pair(first);
    for (size_t at = 16; at < window; at += 16)
      sum =
          fold_wide(sum, by_16) ^ big_endian_pair(load_pair(start + at, start + payload_size + at));
    // crc16_reduce in each half.
    using Unsigned256 = unsigned long long __attribute__((vector_size(32)));
    Vector256 highs = Vector256(Unsigned256(sum) >> 32), lows = sum & 0xFFFFFFFF;
    Vector256 w = fold_wide(highs, high_powers) ^ fold_wide(lows, low_powers);
    for (int half = 0; half < 2; ++half) {
      uint64_t v = uint64_t(w[2 * half]);
      uint16_t reg = uint16_t(t[3][uint8_t(v >> 40)] ^ t[2][uint8_t(v >> 32)] ^
                              t[1][uint8_t(v >> 24)] ^ t[0][uint8_t(v >> 16)] ^ uint16_t(v));
      out[k + half] = crc16_final(uint16_t(start_after_zeros(Length) ^ reg));
    }
  }
  crc16_fold_numbered<Length>(payloads, first_line, 1, out);
  if (k < count)
    crc16_fold_numbered<Length>(payloads + k * payload_size, uint8_t(first_line + k), 1, out + k,
                                true);
  __builtin_ia32_vzeroupper();  // as at the end of crc16_crc32_fold_wide
}

#undef KEZ_WIDE_CARRY_LESS

bool has_wide_carry_less_multiply() {
#if defined(KEZ_PORTABLE_ONLY)
  return false;
#else
  return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("pclmul");
#endif
}

// Set up before main runs (the compiler's run-time support does it), and a load to ask.
bool has_carry_less_multiply() {
#if defined(KEZ_PORTABLE_ONLY)
  return false;
#else
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif
}
#endif

}  // namespace

uint16_t crc16_update(uint16_t reg, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
#if !defined(DOS_REAL_MODE)
  if (n >= fold_minimum && has_carry_less_multiply()) {
    size_t whole_blocks = n & ~size_t(15);
    reg = crc16_fold(reg, p, whole_blocks);
    p += whole_blocks;
    n -= whole_blocks;
  }
#endif
  if constexpr (table_count == 8) {
    for (; n >= 8; n -= 8, p += 8) reg = crc16_step<8>(reg, p);
    if (n >= 4) reg = crc16_step<4>(reg, p), n -= 4, p += 4;
  }
  for (; n > 0; --n, ++p) reg = uint16_t((reg << 8) ^ crc16_tables[0][uint8_t(reg >> 8) ^ *p]);
  return reg;
}

void crc16_runs(const uint8_t* bytes, size_t stride, size_t length, size_t count, uint16_t* out) {
  size_t i = 0;
#if !defined(DOS_REAL_MODE)
  // Every run but the first is folded with the bytes in front of it (the end of the run
  // before) taken as zero, up to a whole number of 16-byte pieces; the register from 0xFFFF is
  // then what length zero bytes make of 0xFFFF plus the folded one.
  const size_t window = (length + 15) / 16 * 16, skip = window - length;
  if (count > 1 && length >= 48 && window <= 80 && skip <= stride && has_carry_less_multiply()) {
    out[0] = crc16({bytes, length});
    for (i = 1; i < count; ++i)
      out[i] = crc16_final(uint16_t(
          start_after[length] ^ crc16_fold_front_padded(bytes + i * stride - skip, window, skip)));
    return;
  }
#endif
  if constexpr (table_count == 8) {
    // Four runs at a time through the tables: each register waits on its own table loads, so
    // four independent ones keep the processor busy where one alone would not (and a short
    // run is not worth the set-up of the carry-less folding).
    constexpr size_t lanes = 4;
    for (; i + lanes <= count; i += lanes) {
      const uint8_t* p[lanes];
      uint16_t reg[lanes];
      for (size_t k = 0; k < lanes; ++k) p[k] = bytes + (i + k) * stride, reg[k] = crc16_initial;
      size_t n = length;
      for (; n >= 8; n -= 8) {
        for (size_t k = 0; k < lanes; ++k) reg[k] = crc16_step<8>(reg[k], p[k]), p[k] += 8;
      }
      for (size_t k = 0; k < lanes; ++k) {
        out[i + k] = crc16_final(crc16_update(reg[k], {p[k], n}));
      }
    }
  }
  for (; i < count; ++i) out[i] = crc16({bytes + i * stride, length});
}

#if !defined(DOS_REAL_MODE)
namespace {
// Records of Length bytes, two at a time where the processor folds 256 bits at once.
template <size_t Length>
void crc16_fold_numbered_run(const uint8_t* payloads, uint8_t first_line, size_t count,
                             uint16_t* out) {
  if (has_wide_carry_less_multiply())
    crc16_fold_numbered_pairs<Length>(payloads, first_line, count, out);
  else
    crc16_fold_numbered<Length>(payloads, first_line, count, out);
}
}  // namespace
#endif

bool crc16_numbered_runs(const uint8_t* payloads, size_t payload_size, uint8_t first_line,
                         size_t count, uint16_t* out) {
#if !defined(DOS_REAL_MODE)
  if (!has_carry_less_multiply()) return false;
  // The payload sizes of the block formats.
  switch (payload_size) {
    case 60:
      crc16_fold_numbered_run<61>(payloads, first_line, count, out);
      return true;
    case 66:
      crc16_fold_numbered_run<67>(payloads, first_line, count, out);
      return true;
    case 70:
      crc16_fold_numbered_run<71>(payloads, first_line, count, out);
      return true;
  }
  return false;
#else
  (void)payloads, (void)payload_size, (void)first_line, (void)count, (void)out;
  return false;
#endif
}

#if !defined(DOS_REAL_MODE)
namespace {

// The register is linear in what it starts from and in the bytes it takes: after a record
// [n][payload] started at 0xFFFF it holds Z(reg after [n], D zero bytes) + R(payload), where
// R is the register over the payload alone from 0 and Z(r, D) what D zero bytes make of r. So
// R(payload) = check register + start[n], and the stream register s goes on to
// Z(s, D) + R(payload). Z(., D) is linear too: a table for each byte of the register.
//
// A whole block's D lines go as four chains side by side (one alone waits on its table loads
// line after line): chain j takes lines chain_start(j) to chain_start(j+1) - 1, all but the
// first from 0, and is then moved past the payloads of the chains after it.
constexpr size_t payload_chains = 4;
constexpr size_t chain_start(size_t d, size_t j) {
  return j * d / payload_chains;
}

struct PayloadTables {
  std::array<uint16_t, 256> zeros_high;  // Z(v << 8, D)
  std::array<uint16_t, 256> zeros_low;   // Z(v, D)
  std::array<uint16_t, 256> start;       // the register after [n] and D zero bytes
  // x^(8m - 16) mod P for m the payload bytes after chain j
  std::array<uint64_t, payload_chains - 1> after_chain;
};

constexpr PayloadTables make_payload_tables(size_t d) {
  PayloadTables t{};
  for (size_t j = 0; j + 1 < payload_chains; ++j)
    t.after_chain[j] = crc16_x_power_mod(unsigned(8 * d * (d - chain_start(d, j + 1)) - 16));
  uint16_t basis[16] = {};
  for (int bit = 0; bit < 16; ++bit) basis[bit] = crc16_zero_bytes(uint16_t(1u << bit), d);
  for (unsigned v = 0; v < 256; ++v) {
    uint16_t low = 0, high = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (v & (1u << bit)) low ^= basis[bit], high ^= basis[8 + bit];
    t.zeros_low[v] = low;
    t.zeros_high[v] = high;
    uint16_t after_number =
        uint16_t((crc16_initial << 8) ^ crc16_tables[0][uint8_t(crc16_initial >> 8) ^ v]);
    t.start[v] = crc16_zero_bytes(after_number, d);
  }
  return t;
}

// The payload sizes of the block formats.
constexpr PayloadTables payload_tables_60 = make_payload_tables(60);
constexpr PayloadTables payload_tables_66 = make_payload_tables(66);
constexpr PayloadTables payload_tables_70 = make_payload_tables(70);

}  // namespace

bool crc16_over_payloads(uint16_t& reg, size_t payload_size, uint8_t first_line,
                         const uint16_t* checks, size_t count) {
  const PayloadTables* t = payload_size == 60   ? &payload_tables_60
                           : payload_size == 66 ? &payload_tables_66
                           : payload_size == 70 ? &payload_tables_70
                                                : nullptr;
  if (t == nullptr) return false;
  auto payload = [&](size_t k) {
    return uint16_t(crc16_final(checks[k]) ^ t->start[uint8_t(first_line + k)]);
  };
  if (count == payload_size && has_carry_less_multiply()) {
    uint16_t r[payload_chains] = {reg};
    for (size_t i = 0; i <= count / payload_chains; ++i)  // the longest chain's lines
      for (size_t j = 0; j < payload_chains; ++j) {
        size_t k = chain_start(count, j) + i;
        if (k < chain_start(count, j + 1))
          r[j] = uint16_t(t->zeros_high[r[j] >> 8] ^ t->zeros_low[r[j] & 0xFF] ^ payload(k));
      }
    uint16_t result = r[payload_chains - 1];
    for (size_t j = 0; j + 1 < payload_chains; ++j)
      result ^= crc16_past_zeros(r[j], t->after_chain[j]);
    reg = result;
    return true;
  }
  uint16_t r = reg;
  for (size_t k = 0; k < count; ++k) {
    uint16_t payload = uint16_t(crc16_final(checks[k]) ^ t->start[uint8_t(first_line + k)]);
    r = uint16_t(t->zeros_high[r >> 8] ^ t->zeros_low[r & 0xFF] ^ payload);
  }
  reg = r;
  return true;
}

namespace {

// From register 0, zero bytes in front change nothing and zero bytes behind act on the
// register alone: a record of length bytes, held in Size bytes, is intact exactly when the
// register over it and the zeros after it, from 0, is what those zeros make of residue +
// Z(0xFFFF, length).
template <size_t Size>
constexpr std::array<uint16_t, Size + 1> make_held_residues() {
  std::array<uint16_t, Size + 1> residues{};
  for (size_t length = 0; length <= Size; ++length)
    residues[length] = crc16_zero_bytes(
        uint16_t(crc16_residue ^ crc16_zero_bytes(crc16_initial, length)), Size - length);
  return residues;
}
constexpr auto padded_residues = make_held_residues<crc16_padded_size>();

}  // namespace

bool crc16_intact_padded(const uint8_t* padded, size_t length) {
  if (length > crc16_padded_size) return false;
  if (!has_carry_less_multiply())
    return crc16_residue_ok(crc16_update(crc16_initial, {padded, length}));
  return crc16_fold(0, padded, crc16_padded_size) == padded_residues[length];
}
#else
bool crc16_over_payloads(uint16_t&, size_t, uint8_t, const uint16_t*, size_t) {
  return false;
}

bool crc16_intact_padded(const uint8_t* padded, size_t length) {
  return length <= crc16_padded_size &&
         crc16_residue_ok(crc16_update(crc16_initial, {padded, length}));
}
#endif

uint32_t crc32_update(uint32_t reg, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
#if !defined(DOS_REAL_MODE)
  if (n >= fold_minimum && has_carry_less_multiply()) {
    size_t whole_blocks = n & ~size_t(15);
    reg = crc32_fold(reg, p, whole_blocks);
    p += whole_blocks;
    n -= whole_blocks;
  }
#endif
  if constexpr (table_count == 8) {
    for (; n >= 8; n -= 8, p += 8) reg = crc32_step<8>(reg, p);
    if (n >= 4) reg = crc32_step<4>(reg, p), n -= 4, p += 4;
  }
  for (; n > 0; --n, ++p) reg = (reg >> 8) ^ crc32_tables[0][uint8_t(reg ^ *p)];
  return reg;
}

void crc16_crc32_update(uint16_t& reg16, uint32_t& reg32, std::span<const uint8_t> bytes) {
#if !defined(DOS_REAL_MODE)
  if (bytes.size() >= fold_minimum && has_carry_less_multiply()) {
    size_t whole_blocks = bytes.size() & ~size_t(15);
    if (whole_blocks >= wide_step && has_wide_carry_less_multiply())
      crc16_crc32_fold_wide(reg16, reg32, bytes.data(), whole_blocks);
    else
      crc16_crc32_fold(reg16, reg32, bytes.data(), whole_blocks);
    bytes = bytes.subspan(whole_blocks);
  }
#endif
  reg16 = crc16_update(reg16, bytes);
  reg32 = crc32_update(reg32, bytes);
}

#if !defined(DOS_REAL_MODE)
namespace {

constexpr auto word_record_residues = make_held_residues<crc16_word_record_size>();

// 16 bytes as two 8-byte loads.
KEZ_CARRY_LESS Vector128 load_words_big_endian(const uint8_t* p) {
  uint64_t low, high;
  __builtin_memcpy(&low, p, sizeof low);
  __builtin_memcpy(&high, p + 8, sizeof high);
  // Kept apart: the compiler would otherwise merge the two loads into one that no store
  // can serve.
  __asm__("" : "+r"(low), "+r"(high));
  const Vector128 bytes = {int64_t(low), int64_t(high)};
  const Vector128 reversed = {0x08090A0B0C0D0E0F, 0x0001020304050607};
  return Vector128(__builtin_ia32_pshufb128(ByteVector128(bytes), ByteVector128(reversed)));
}

// The quotient of x^64 by the polynomial (x^16 included), for the reduction below.
constexpr uint64_t crc16_x64_quotient() {
  uint64_t quotient = 0;
  unsigned __int128 remainder = static_cast<unsigned __int128>(1) << 64;
  constexpr uint64_t polynomial = 0x10000 | crc16_polynomial;
  for (int shift = 64 - 16; shift >= 0; --shift)
    if ((remainder >> (shift + 16)) & 1) {
      remainder ^= static_cast<unsigned __int128>(polynomial) << shift;
      quotient |= uint64_t(1) << shift;
    }
  return quotient;
}

KEZ_CARRY_LESS inline Vector128 carry_less(uint64_t a, uint64_t b) {
  const Vector128 x = {int64_t(a), 0}, y = {int64_t(b), 0};
  return __builtin_ia32_pclmulqdq128(x, y, 0x00);
}

// Bytes 64 to 79 of a long word record: a word and the 2-byte piece at 72, zero after it.
KEZ_CARRY_LESS Vector128 load_word_and_piece_big_endian(const uint8_t* p) {
  uint64_t low;
  uint16_t piece;
  __builtin_memcpy(&low, p, sizeof low);
  __builtin_memcpy(&piece, p + 8, sizeof piece);
  __asm__("" : "+r"(low), "+r"(piece));
  const Vector128 bytes = {int64_t(low), int64_t(piece)};
  const Vector128 reversed = {0x08090A0B0C0D0E0F, 0x0001020304050607};
  return Vector128(__builtin_ia32_pshufb128(ByteVector128(bytes), ByteVector128(reversed)));
}

// The register from 0 over the 64 bytes of a word record (80 for a long one, its last six
// zero): folded as crc16_fold does, then the
// 16 folded bytes A (H x^64 + L) reduced by multiplication instead of through the tables: A
// x^16 is H (x^80 mod P) + L x^16, at most 80 bits; its top 16 bits times (x^64 mod P) bring
// it to 64 bits U; and U mod P is U less q P, where q is U / P by the precomputed x^64 / P
// (Barrett).
template <bool Long>
KEZ_CARRY_LESS uint16_t crc16_fold_words(const uint8_t* p) {
  constexpr Vector128 by_16 = {int64_t(crc16_x_power_mod(128)), int64_t(crc16_x_power_mod(192))};
  Vector128 sum = load_words_big_endian(p);
  for (size_t at = 16; at < crc16_word_record_size; at += 16)
    sum = fold(sum, by_16) ^ load_words_big_endian(p + at);
  if constexpr (Long)
    sum = fold(sum, by_16) ^ load_word_and_piece_big_endian(p + crc16_word_record_size);
  const uint64_t low = uint64_t(sum[0]);
  const Vector128 by_80 = {int64_t(crc16_x_power_mod(80)), 0};
  const Vector128 high_part = __builtin_ia32_pclmulqdq128(sum, by_80, 0x01);
  const uint64_t top = uint64_t(high_part[1]) ^ (low >> 48);
  const uint64_t u =
      uint64_t(carry_less(top, crc16_x_power_mod(64))[0]) ^ uint64_t(high_part[0]) ^ (low << 16);
  const Vector128 scaled = carry_less(u >> 16, crc16_x64_quotient());
  const uint64_t quotient = (uint64_t(scaled[0]) >> 48) | (uint64_t(scaled[1]) << 16);
  return uint16_t(u ^ uint64_t(carry_less(quotient, 0x10000 | crc16_polynomial)[0]));
}

}  // namespace

#undef KEZ_CARRY_LESS

bool crc16_intact_words(const uint8_t* record, size_t length) {
  static_assert(crc16_long_word_record_size + 6 == crc16_padded_size);
  if (length > crc16_long_word_record_size) return false;
  if (!has_carry_less_multiply())
    return crc16_residue_ok(crc16_update(crc16_initial, {record, length}));
  if (length <= crc16_word_record_size)
    return crc16_fold_words<false>(record) == word_record_residues[length];
  return crc16_fold_words<true>(record) == padded_residues[length];
}
#else
bool crc16_intact_words(const uint8_t* record, size_t length) {
  return length <= crc16_long_word_record_size &&
         crc16_residue_ok(crc16_update(crc16_initial, {record, length}));
}
#endif

}  // namespace kez::format
