// Kez text for the restore tests, laid out line by line from the engine's building blocks, so
// that a test can lose, damage, duplicate or wrap single lines before restoring.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/geometry.h"
#include "kez/format/header_record.h"
#include "kez/format/line_codec.h"

namespace kez_test {

using Bytes = std::vector<uint8_t>;

// One text line of a kez file and what it is.
struct KezLine {
  std::string text;  // without CR LF
  enum Kind { header_line, part_line, header_record, block_line } kind;
  uint32_t block = 0;  // block_line: 0-based block of the volume
  unsigned slot = 0;   // block_line: 1..D+2
};

struct KezOptions {
  kez::format::BlockFormat format = kez::format::BlockFormat::seven_bit;
  bool old_header = false;
  std::string name = "TEST    BIN";  // 8 + 3, blank-padded
  uint8_t target = 0x00;
  uint16_t time = 0x6000;    // 12:00:00
  uint16_t date = 0x1CC1;    // 1994-06-01
  uint32_t volume_size = 0;  // 0: not divided
  bool time_zone = false;
  int32_t zone_offset = 0;
  uint16_t stream_crc_xor = 0;  // damages the appended stream CRC-16
};

inline Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

kez::format::HeaderFields header_fields(const Bytes& file, const KezOptions& o);

// The encoded text of a header record made from fields.
std::string header_record_text(const kez::format::HeaderFields& f, bool old_form = false);

// Lines of one volume (v = 0 for an undivided file) of file.
std::vector<KezLine> kez_volume_lines(const Bytes& file, const KezOptions& o, uint8_t volume);

// Every volume of the file, in order (one when not divided).
std::vector<std::vector<KezLine>> kez_volumes(const Bytes& file, const KezOptions& o);

// The lines joined with CR LF.
std::string join(const std::vector<KezLine>& lines, const std::string& eol = "\r\n");

// Index of line `slot` of block `block` in lines, or -1.
int find_line(const std::vector<KezLine>& lines, uint32_t block, unsigned slot);

}  // namespace kez_test
