// CRC-16/I-CODE (written most significant byte first) and CRC-32/ISO-HDLC (written least
// significant byte first).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace kez::format {

inline constexpr uint16_t crc16_initial = 0xFFFF;
// Where the register ends after an intact sequence followed by its own CRC-16.
inline constexpr uint16_t crc16_residue = 0x1D0F;
inline constexpr uint32_t crc32_initial = 0xFFFFFFFF;

uint16_t crc16_update(uint16_t reg, std::span<const uint8_t> bytes);
constexpr uint16_t crc16_final(uint16_t reg) {
  return reg ^ 0xFFFF;
}
constexpr bool crc16_residue_ok(uint16_t reg) {
  return reg == crc16_residue;
}
inline uint16_t crc16(std::span<const uint8_t> bytes) {
  return crc16_final(crc16_update(crc16_initial, bytes));
}

// Bytes a record is held in for crc16_intact_padded.
inline constexpr size_t crc16_padded_size = 80;
// Whether the register run over the first length bytes of padded (a record followed by its
// CRC-16) ends at the residue, where padded holds crc16_padded_size bytes, zero from length
// on (length at least 48): the host then takes the whole 80 bytes through the folding, with
// no bytes left over for the tables, and compares with what the zeros make of the residue.
bool crc16_intact_padded(const uint8_t* padded, size_t length);

// The finished CRC-16 of each of count runs of length bytes, run i at bytes + i * stride: the
// line checks of a block, which the host computes side by side.
void crc16_runs(const uint8_t* bytes, size_t stride, size_t length, size_t count, uint16_t* out);

// The finished CRC-16 of each record [first_line + k][payload k], k below count, payload k
// being the payload_size bytes at payloads + k * payload_size: a block's data-line checks
// straight from its stream bytes. Answers false (nothing written) where the host has no fast
// way for it; the caller then builds the records and takes crc16_runs.
bool crc16_numbered_runs(const uint8_t* payloads, size_t payload_size, uint8_t first_line,
                         size_t count, uint16_t* out);

// Continues a CRC-16 register over count payloads of payload_size bytes each without reading
// them, from their line checks: line k (from 0) is the record [first_line + k][payload] whose
// finished CRC-16 is checks[k]. Two table lookups a line instead of one per byte. Answers
// false (reg unchanged) when there are no tables for that payload size; the caller then runs
// the register over the bytes.
bool crc16_over_payloads(uint16_t& reg, size_t payload_size, uint8_t first_line,
                         const uint16_t* checks, size_t count);

uint32_t crc32_update(uint32_t reg, std::span<const uint8_t> bytes);
constexpr uint32_t crc32_final(uint32_t reg) {
  return reg ^ 0xFFFFFFFF;
}
inline uint32_t crc32(std::span<const uint8_t> bytes) {
  return crc32_final(crc32_update(crc32_initial, bytes));
}

// Both CRCs over the same bytes in one pass.
void crc16_crc32_update(uint16_t& reg16, uint32_t& reg32, std::span<const uint8_t> bytes);

// The byte orders of the format: CRC-16 values most significant byte first, every other
// multi-byte number little-endian.
constexpr void put_crc16(uint8_t* out, uint16_t value) {
  out[0] = uint8_t(value >> 8);
  out[1] = uint8_t(value);
}
constexpr uint16_t get_crc16(const uint8_t* in) {
  return uint16_t((in[0] << 8) | in[1]);
}
constexpr void put_le16(uint8_t* out, uint16_t value) {
  out[0] = uint8_t(value);
  out[1] = uint8_t(value >> 8);
}
constexpr void put_le32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}
constexpr uint16_t get_le16(const uint8_t* in) {
  return uint16_t(in[0] | (in[1] << 8));
}
constexpr uint32_t get_le32(const uint8_t* in) {
  return uint32_t(in[0]) | (uint32_t(in[1]) << 8) | (uint32_t(in[2]) << 16) |
         (uint32_t(in[3]) << 24);
}

// A line record that was just written as eight 8-byte words: whether the register run over
// its first length bytes (check bytes included; length 48 to 64) ends at the residue, where
// record holds crc16_word_record_size bytes, zero from length on. The host reads the record in
// the words it was written in, so each read is served straight from its store.
inline constexpr size_t crc16_word_record_size = 64;
bool crc16_intact_words(const uint8_t* record, size_t length);

}  // namespace kez::format
