// Shared by the engine's tests: random records and blocks, and text-to-record decoding.
#pragma once
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "kez/format/crc.h"
#include "kez/format/geometry.h"
#include "kez/format/line_codec.h"

namespace kez::format::test {

inline std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = uint8_t(rng());
  return bytes;
}

// A line record of `size` bytes: the line number, random payload, a valid line check.
inline std::vector<uint8_t> random_record(std::mt19937& rng, uint8_t line, size_t size) {
  std::vector<uint8_t> record = random_bytes(rng, size);
  record[0] = line;
  put_crc16(record.data() + size - 2, crc16({record.data(), size - 2}));
  return record;
}

struct Decoded {
  DecodeResult result;
  LineRecord record;
};

// Decodes a whole text line the way the restore side does: its first character chosen by the
// caller, the rest from the source.
inline Decoded decode_text(Encoding encoding, std::span<const uint8_t> text,
                           bool line_ends_ignored = false) {
  Decoded d{};
  CharSource source(text.subspan(1), line_ends_ignored);
  d.result = decode_line(encoding, text[0], source, d.record);
  return d;
}

inline std::vector<uint8_t> encode(Encoding encoding, std::span<const uint8_t> block,
                                   size_t offset = 0) {
  std::vector<uint8_t> text(max_text_line_length);
  text.resize(encode_line(encoding, block, offset, text));
  return text;
}

}  // namespace kez::format::test
