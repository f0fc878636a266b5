/*
 * Turns a byte vector into the text lines a sender would produce, tagged by kind, block and slot
 * so that a test can single one out and damage it. kez_volumes cuts the file into volumes and
 * calls kez_volume_lines for each; that takes checksums and flags from header_fields, then encodes
 * the header and the blocks. join makes the final text once a test has edited the lines, and
 * find_line locates a line by its tags rather than its position.
 */
#include "kez_text.h"

#include <algorithm>

namespace kez_test {

using namespace kez::format;

HeaderFields header_fields(const Bytes& file, const KezOptions& o) {
  const Geometry& g = geometry(o.format);
  HeaderFields f;
  set_block_format(f, g);
  f.file_size = uint32_t(file.size());
  std::copy_n(o.name.begin(), 11, f.name.begin());
  f.target = o.target;
  f.flags = header_flag_time_stamp | header_flag_file_crc16 | header_flag_file_crc32;
  if (o.volume_size) f.flags |= header_flag_volume_crc16;
  if (o.time_zone) {
    f.flags |= header_flag_time_zone;
    f.time_zone_offset = o.zone_offset;
  }
  f.time = o.time;
  f.date = o.date;
  f.file_crc16 = crc16(file);
  f.file_crc32 = crc32(file);
  f.volume_size = o.volume_size;
  return f;
}

std::string header_record_text(const HeaderFields& f, bool old_form) {
  HeaderForm form = old_form ? HeaderForm::old_form : HeaderForm::new_form;
  Bytes record(header_record_size(form));
  build_header_record(f, form, record);
  uint8_t text[96];
  size_t n = encode_line(header_encoding(form), record, 0, text);
  return std::string(text, text + n);
}

std::vector<KezLine> kez_volume_lines(const Bytes& file, const KezOptions& o, uint8_t volume) {
  const Geometry& g = geometry(o.format);
  HeaderFields f = header_fields(file, o);
  size_t begin = 0, count = file.size();
  if (volume) {
    // Volumes count from 1: volume 3 of a 2999-byte file with volume_size 1000 begins at 2000 and
    // takes min(1000, 999) = 999 bytes.
    begin = size_t(volume - 1) * o.volume_size;
    count = std::min<size_t>(o.volume_size, file.size() - begin);
  }
  Bytes data(file.begin() + begin, file.begin() + begin + count);
  f.volume = volume;
  if (volume) f.volume_crc16 = crc16(data);

  std::vector<KezLine> lines;
  lines.push_back({"<<< test header line >>>", KezLine::header_line});
  if (volume) lines.push_back({"=== <part> ===", KezLine::part_line});
  HeaderForm form =
      (o.old_header || o.format == BlockFormat::old) ? HeaderForm::old_form : HeaderForm::new_form;
  Bytes record(header_record_size(form));
  build_header_record(f, form, record);
  uint8_t text[96];
  size_t n = encode_line(header_encoding(form), record, 0, text);
  for (int i = 0; i < 3; ++i)
    lines.push_back({std::string(text, text + n), KezLine::header_record});

  Bytes stream = data;
  // The CRC covers this volume's data and travels behind it, high byte first, so even an empty
  // volume has a two-byte stream and gets one block.
  uint16_t crc = crc16(data) ^ o.stream_crc_xor;
  stream.push_back(uint8_t(crc >> 8));
  stream.push_back(uint8_t(crc));
  const size_t per_block = g.data_bytes_per_block();
  Bytes block(block_buffer_size(g));
  for (size_t at = 0, b = 0; at < stream.size(); at += per_block, ++b) {
    size_t here = std::min(per_block, stream.size() - at);
    std::span<const uint8_t> part(stream.data() + at, here);
    build_block(g, part, block);
    unsigned sent = sent_data_lines(g, here);
    auto emit = [&](unsigned slot) {
      size_t len = encode_block_line(g, block, slot, text);
      lines.push_back({std::string(text, text + len), KezLine::block_line, uint32_t(b), slot});
    };
    for (unsigned s = 1; s <= sent; ++s) emit(s);
    // A short last block leaves out its unused data slots, but the two check lines keep the
    // numbers they have in a full block.
    emit(g.payload_size + 1u);
    emit(g.lines_per_block);
  }
  return lines;
}

std::vector<std::vector<KezLine>> kez_volumes(const Bytes& file, const KezOptions& o) {
  std::vector<std::vector<KezLine>> out;
  if (!o.volume_size) {
    out.push_back(kez_volume_lines(file, o, 0));
    return out;
  }
  // The division rounds down before one is added: 2999 bytes at 1000 give 3 volumes, 3000 give 4,
  // the last one empty.
  size_t volumes = file.size() / o.volume_size + 1;
  for (size_t v = 1; v <= volumes; ++v) out.push_back(kez_volume_lines(file, o, uint8_t(v)));
  return out;
}

std::string join(const std::vector<KezLine>& lines, const std::string& eol) {
  std::string s;
  for (const auto& l : lines) s += l.text + eol;
  return s;
}

// Gives the first match, so of a duplicated line the earlier copy is found. A slot that was not
// sent gives -1, which must not be added to begin().
int find_line(const std::vector<KezLine>& lines, uint32_t block, unsigned slot) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == KezLine::block_line && lines[i].block == block && lines[i].slot == slot)
      return int(i);
  return -1;
}

}  // namespace kez_test
