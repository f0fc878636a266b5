// kez-demo: the text format engine at work on an embedded sample. For each block format it
// encodes the sample into kez lines, loses two lines of a block on the way, reads the rest
// back, rebuilds the lost lines from the block's check lines and verifies the result.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/geometry.h"
#include "kez/format/header_record.h"
#include "kez/format/layout.h"
#include "kez/format/line_codec.h"
#include "kez/format/rebuild.h"

namespace {

using namespace kez::format;

constexpr std::string_view sample_text =
    "Text that travels through mail systems and bulletin boards loses lines, breaks them and\r\n"
    "changes characters. A kez file carries any bytes as lines of printable text: every line\r\n"
    "has a check of its own, and every block has two check lines from which any two lost\r\n"
    "lines of the block come back exactly.\r\n";

// The sample: a few copies of the text, then every byte value, so binary data is shown too.
std::vector<uint8_t> make_sample() {
  std::vector<uint8_t> sample;
  for (int i = 0; i < 12; ++i) sample.insert(sample.end(), sample_text.begin(), sample_text.end());
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 256; ++b) sample.push_back(uint8_t(b ^ (i * 37)));
  return sample;
}

struct Line {
  unsigned block;
  unsigned slot;
  std::string text;  // without CR LF
};

// The block lines of the data stream (data and its CRC-16), as the store sends them.
std::vector<Line> store(const Geometry& g, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> stream = data;
  uint16_t crc = crc16(data);
  stream.push_back(uint8_t(crc >> 8));
  stream.push_back(uint8_t(crc));
  std::vector<Line> lines;
  std::vector<uint8_t> block(block_buffer_size(g));
  uint8_t text[max_text_line_length];
  for (size_t first = 0, index = 0; first < stream.size();
       first += g.data_bytes_per_block(), ++index) {
    size_t count = std::min(g.data_bytes_per_block(), stream.size() - first);
    build_block(g, std::span(stream).subspan(first, count), block);
    unsigned sent = sent_data_lines(g, count);
    for (unsigned slot = 1; slot <= g.lines_per_block; ++slot) {
      if (slot > sent && slot <= g.payload_size) continue;  // unsent zero lines
      size_t n = encode_block_line(g, block, slot, text);
      lines.push_back({unsigned(index), slot, std::string(text, text + n)});
    }
  }
  return lines;
}

struct Restored {
  std::vector<uint8_t> stream;
  unsigned rebuilt = 0;
  bool failed = false;
};

// Reads the received text back block by block: decodes every line, records the ones that are
// missing, rebuilds them and takes the data from the rows.
Restored restore(const Geometry& g, const std::vector<Line>& received, size_t data_size) {
  Restored out;
  const size_t stream_size = data_size + 2;
  const size_t blocks = (stream_size + g.data_bytes_per_block() - 1) / g.data_bytes_per_block();
  for (size_t b = 0; b < blocks; ++b) {
    size_t count = std::min(g.data_bytes_per_block(), stream_size - b * g.data_bytes_per_block());
    unsigned sent = sent_data_lines(g, count);
    BlockMatrix matrix(g);
    std::vector<bool> arrived(g.lines_per_block + 1u, false);
    for (const Line& line : received) {
      if (line.block != b) continue;
      std::span<const uint8_t> text(reinterpret_cast<const uint8_t*>(line.text.data()),
                                    line.text.size());
      CharSource source(text.subspan(1));
      LineRecord record;
      if (!decode_line(g.encoding, text[0], source, record).accepted()) continue;
      if (record[0] == g.lines_per_block + 1u) restore_closing_sum(g, record);
      matrix.store(record);
      arrived[record[0] > g.lines_per_block ? g.lines_per_block : record[0]] = true;
    }
    MissingLines missing;
    for (unsigned slot = 1; slot <= g.lines_per_block; ++slot) {
      if (slot > sent && slot <= g.payload_size) {
        matrix.store_zero_line(slot);
      } else if (!arrived[slot] && !missing.record(uint8_t(slot), 0)) {
        out.failed = true;
        return out;
      }
    }
    if (!rebuild(matrix, missing)) {
      out.failed = true;
      return out;
    }
    out.rebuilt += unsigned(missing.count());
    for (unsigned row = 1; row <= g.payload_size && out.stream.size() < stream_size; ++row) {
      const uint8_t* payload = matrix.row(row) + 1;
      size_t n = std::min<size_t>(g.payload_size, stream_size - out.stream.size());
      out.stream.insert(out.stream.end(), payload, payload + n);
    }
  }
  return out;
}

std::string printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

struct FormatRun {
  const char* name;
  BlockFormat format;
  unsigned lost[2];  // slots of block 0 that the "mail system" damages or drops
  bool damage;       // change a character (the line check catches it) rather than drop the line
};

}  // namespace

int main() {
  const std::vector<uint8_t> sample = make_sample();
  const FormatRun runs[] = {
      {"7bit", BlockFormat::seven_bit, {4, 9}, false},
      {"8bit", BlockFormat::eight_bit, {1, 2}, true},
      {"shift JIS", BlockFormat::shift_jis, {30, 71}, false},
      {"non-kana", BlockFormat::non_kana, {66, 67}, true},
      {"old", BlockFormat::old, {12, 68}, false},
  };
  std::printf("kez-demo: %zu sample bytes, CRC-16 %04X, CRC-32 %08X\n\n", sample.size(),
              crc16(sample), crc32(sample));

  // The header record that would head the 7bit kez file.
  HeaderFields fields;
  fields.file_size = uint32_t(sample.size());
  set_block_format(fields, geometry(BlockFormat::seven_bit));
  const char name[] = "SAMPLE  TXT";
  std::copy(name, name + header_name_size, fields.name.begin());
  fields.flags = header_flag_time_stamp | header_flag_file_crc16 | header_flag_file_crc32;
  fields.file_crc16 = crc16(sample);
  fields.file_crc32 = crc32(sample);
  uint8_t header[63];
  build_header_record(fields, HeaderForm::new_form, header);
  uint8_t header_text[max_text_line_length];
  size_t header_length = encode_line(Encoding::seven_bit, header, 0, header_text);
  std::printf("header record line: %s\n\n",
              printable(std::string(header_text, header_text + header_length)).c_str());

  bool all_ok = true;
  for (const FormatRun& run : runs) {
    const Geometry& g = geometry(run.format);
    std::vector<Line> lines = store(g, sample);
    LineCount count = count_lines(g, uint32_t(sample.size()), false, 50);
    std::printf("%s: %zu block lines in %u block%s (%u lines in the kez file)\n", run.name,
                lines.size(), count.blocks, count.blocks == 1 ? "" : "s", count.total());
    if (run.format == BlockFormat::seven_bit)
      for (size_t i = 0; i < 3; ++i) std::printf("  %s\n", printable(lines[i].text).c_str());

    std::vector<Line> received;
    for (Line line : lines) {
      bool hit = line.block == 0 && (line.slot == run.lost[0] || line.slot == run.lost[1]);
      if (hit && !run.damage) continue;
      if (hit) line.text[line.text.size() / 2] ^= 0x01;
      received.push_back(line);
    }
    std::printf("  block 1 loses lines %u and %u (%s)\n", run.lost[0], run.lost[1],
                run.damage ? "one character changed in each" : "dropped");

    Restored restored = restore(g, received, sample.size());
    bool ok = !restored.failed && restored.stream.size() == sample.size() + 2;
    uint16_t stream_crc = 0;
    if (ok) {
      stream_crc = get_crc16(restored.stream.data() + sample.size());
      restored.stream.resize(sample.size());
      ok = crc16(restored.stream) == stream_crc && restored.stream == sample;
    }
    std::printf("  %u lines rebuilt; stream CRC-16 %04X %s; %s\n\n", restored.rebuilt, stream_crc,
                ok ? "matches" : "does not match",
                ok ? "restored bytes identical to the sample" : "RESTORE FAILED");
    all_ok = all_ok && ok;
  }
  std::printf("%s\n", all_ok ? "every format restored the sample exactly." : "some format failed.");
  return all_ok ? 0 : 1;
}
