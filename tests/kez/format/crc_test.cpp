#include "kez/format/crc.h"
#include "kez/format/line_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace kez::format {
namespace {

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The definitions, bit by bit, to compare the table-driven forms with.
uint16_t crc16_bitwise(std::span<const uint8_t> bytes) {
  uint16_t reg = 0xFFFF;
  for (uint8_t byte : bytes) {
    reg ^= uint16_t(byte << 8);
    for (int i = 0; i < 8; ++i) reg = uint16_t(reg & 0x8000 ? (reg << 1) ^ 0x1021 : reg << 1);
  }
  return reg ^ 0xFFFF;
}

uint32_t crc32_bitwise(std::span<const uint8_t> bytes) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    reg ^= byte;
    for (int i = 0; i < 8; ++i) reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320 : reg >> 1;
  }
  return ~reg;
}

TEST(Crc, CatalogueCheckValuesAndByteOrder) {
  EXPECT_EQ(crc16(bytes_of("123456789")), 0xD64E);
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);

  uint8_t written[4];
  put_crc16(written, crc16(bytes_of("123456789")));
  EXPECT_EQ(written[0], 0xD6);
  EXPECT_EQ(written[1], 0x4E);
  put_crc16(written, crc16(bytes_of("abc")));
  EXPECT_EQ(written[0], 0xAE);
  EXPECT_EQ(written[1], 0xB5);

  EXPECT_EQ(crc32(bytes_of("abc")), 0x352441C2u);
  put_le32(written, crc32(bytes_of("abc")));
  EXPECT_EQ(std::vector<uint8_t>(written, written + 4),
            (std::vector<uint8_t>{0xC2, 0x41, 0x24, 0x35}));
}

TEST(Crc, EmptyStreamHasCrcZero) {
  EXPECT_EQ(crc16({}), 0x0000);
}

TEST(Crc, TablesAgreeWithTheDefinitionForEveryLengthAndSplit) {
  std::mt19937 rng(1);
  for (size_t n = 0; n < 80; ++n) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = uint8_t(rng());
    ASSERT_EQ(crc16(data), crc16_bitwise(data)) << n;
    ASSERT_EQ(crc32(data), crc32_bitwise(data)) << n;
    // Carrying the register across pieces gives the same result as one pass.
    size_t split = n / 3;
    std::span<const uint8_t> all(data);
    EXPECT_EQ(crc16_final(
                  crc16_update(crc16_update(crc16_initial, all.first(split)), all.subspan(split))),
              crc16(data));
    EXPECT_EQ(crc32_final(
                  crc32_update(crc32_update(crc32_initial, all.first(split)), all.subspan(split))),
              crc32(data));
  }
}

// Long runs may take another path than the tables on the host: from any register, at every
// length around its steps and at the lengths the pipelines use, it must give the definition.
TEST(Crc, LongRunsAgreeWithTheDefinitionFromAnyRegister) {
  std::mt19937 rng(2);
  std::vector<size_t> lengths = {1000, 3600, 3602, 4900, 5760};
  for (size_t n = 0; n < 300; ++n) lengths.push_back(n);
  for (size_t n : lengths) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = uint8_t(rng());
    ASSERT_EQ(crc16(data), crc16_bitwise(data)) << n;
    ASSERT_EQ(crc32(data), crc32_bitwise(data)) << n;
    size_t split = rng() % (n + 1);
    std::span<const uint8_t> all(data);
    ASSERT_EQ(crc16_final(
                  crc16_update(crc16_update(crc16_initial, all.first(split)), all.subspan(split))),
              crc16_bitwise(data))
        << n << " split at " << split;
    ASSERT_EQ(crc32_final(
                  crc32_update(crc32_update(crc32_initial, all.first(split)), all.subspan(split))),
              crc32_bitwise(data))
        << n << " split at " << split;
  }
}

// The checksum pass's single loop over both CRCs gives what each gives alone, from any
// registers, at every length around its steps.
TEST(Crc, BothCrcsInOneLoopAgreeWithEachAlone) {
  std::mt19937 rng(3);
  std::vector<size_t> lengths = {1000, 3600, 4900, 5760, 5761, 5775};
  for (size_t n = 0; n < 300; ++n) lengths.push_back(n);
  for (size_t n : lengths) {
    std::vector<uint8_t> data(n);
    for (auto& b : data) b = uint8_t(rng());
    uint16_t reg16 = uint16_t(rng());
    uint32_t reg32 = uint32_t(rng());
    uint16_t want16 = crc16_update(reg16, data);
    uint32_t want32 = crc32_update(reg32, data);
    crc16_crc32_update(reg16, reg32, data);
    ASSERT_EQ(reg16, want16) << n;
    ASSERT_EQ(reg32, want32) << n;
  }
}

// A block's data-line checks straight from its stream bytes, for every payload size of the
// formats and any first line number; other sizes are left to the caller.
TEST(Crc, NumberedRunsAreTheChecksOfTheRecords) {
  std::mt19937 rng(13);
  for (size_t d : {60, 66, 70}) {
    std::vector<uint8_t> payloads(d * d);
    for (auto& b : payloads) b = uint8_t(rng());
    for (uint8_t first_line : {uint8_t(1), uint8_t(200)}) {
      std::vector<uint16_t> checks(d);
      if (!crc16_numbered_runs(payloads.data(), d, first_line, d, checks.data()))
        continue;  // no fast way on this host: nothing to compare
      for (size_t k = 0; k < d; ++k) {
        std::vector<uint8_t> record = {uint8_t(first_line + k)};
        record.insert(record.end(), payloads.begin() + k * d, payloads.begin() + (k + 1) * d);
        ASSERT_EQ(checks[k], crc16_bitwise(record)) << d << " line " << k;
      }
    }
  }
  uint16_t check = 0;
  uint8_t payload[64] = {};
  EXPECT_FALSE(crc16_numbered_runs(payload, 50, 1, 1, &check));
}

// The line checks of a block's rows, taken four at a time, and the stream register carried
// over the rows' payloads from those checks alone, against the bytes themselves.
TEST(Crc, LineChecksAndThePayloadStreamFromThem) {
  std::mt19937 rng(11);
  for (size_t d : {60, 66, 70}) {
    const size_t rows = d + 1, stride = d + 3;
    std::vector<uint8_t> block(rows * stride);
    for (size_t i = 0; i < rows; ++i) {
      block[i * stride] = uint8_t(i + 1);
      for (size_t j = 1; j <= d; ++j) block[i * stride + j] = uint8_t(rng());
    }
    std::vector<uint16_t> checks(rows);
    crc16_runs(block.data(), stride, d + 1, rows, checks.data());
    std::vector<uint8_t> payloads;
    for (size_t i = 0; i < rows; ++i) {
      EXPECT_EQ(checks[i], crc16_bitwise({block.data() + i * stride, d + 1})) << d << " " << i;
      payloads.insert(payloads.end(), block.begin() + i * stride + 1,
                      block.begin() + i * stride + 1 + d);
    }
    uint16_t start = uint16_t(rng());
    // A whole block's data lines (which the host may take as chains side by side) and more.
    for (size_t count : {d, rows}) {
      uint16_t reg = start;
      ASSERT_TRUE(crc16_over_payloads(reg, d, 1, checks.data(), count));
      EXPECT_EQ(reg, crc16_update(start, {payloads.data(), count * d})) << d << " " << count;
    }
  }
  uint16_t reg = 0x1234;
  uint16_t check = 0;
  EXPECT_FALSE(crc16_over_payloads(reg, 5, 1, &check, 1));
  EXPECT_EQ(reg, 0x1234);
}

// A record in an 80-byte zero-padded buffer is found intact exactly when the residue test
// finds it so, for every check length a decoder uses.
TEST(Crc, PaddedRecordCheckAgreesWithTheResidue) {
  std::mt19937 rng(12);
  for (size_t length = 61; length <= 74; ++length) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<uint8_t> padded(crc16_padded_size, 0);
      for (size_t i = 0; i + 2 < length; ++i) padded[i] = uint8_t(rng());
      put_crc16(padded.data() + length - 2, crc16({padded.data(), length - 2}));
      if (trial % 2) padded[rng() % length] ^= uint8_t(1u << (rng() % 8));  // damaged
      EXPECT_EQ(crc16_intact_padded(padded.data(), length), check_line({padded.data(), length}))
          << length << " " << trial;
      if (trial % 2 == 0) EXPECT_TRUE(crc16_intact_padded(padded.data(), length));
    }
  }
}

// The same for a record held in 64 bytes (the 7bit decoder's words), for every length it may
// be asked about, intact and with one bit or one whole byte changed.
TEST(Crc, WordRecordCheckAgreesWithTheResidue) {
  std::mt19937 rng(13);
  for (size_t length = 48; length <= crc16_word_record_size; ++length) {
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<uint8_t> record(crc16_word_record_size, 0);
      for (size_t i = 0; i + 2 < length; ++i) record[i] = uint8_t(rng());
      put_crc16(record.data() + length - 2, crc16({record.data(), length - 2}));
      if (trial % 3 == 1) record[rng() % length] ^= uint8_t(1u << (rng() % 8));
      if (trial % 3 == 2) record[rng() % length] ^= uint8_t(1 + rng() % 255);
      EXPECT_EQ(crc16_intact_words(record.data(), length), check_line({record.data(), length}))
          << length << " " << trial;
      if (trial % 3 == 0) EXPECT_TRUE(crc16_intact_words(record.data(), length));
    }
  }
}

TEST(Crc, IntactRecordLeavesTheResidue) {
  std::mt19937 rng(2);
  for (size_t n : {0u, 1u, 61u, 67u, 68u, 71u}) {
    std::vector<uint8_t> record(n + 2);
    for (size_t i = 0; i < n; ++i) record[i] = uint8_t(rng());
    put_crc16(record.data() + n, crc16({record.data(), n}));
    EXPECT_TRUE(crc16_residue_ok(crc16_update(crc16_initial, record))) << n;
    record[n / 2] ^= 0x10;
    EXPECT_FALSE(crc16_residue_ok(crc16_update(crc16_initial, record))) << n;
  }
}

}  // namespace
}  // namespace kez::format
