// Writes the kez text of a file for the restore comparison, block by block from the engine's
// building blocks, optionally damaged as the comparison needs it:
//   make_kez_text FORMAT FILE OUT [lose2|broken]
// FORMAT: 7bit 8bit sjis nonkana old. lose2 drops data lines 4 and 9 of every block (each
// must be rebuilt); broken cuts every line in two (restorable with /lf only).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/header_record.h"
#include "kez/format/line_codec.h"

using namespace kez::format;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_kez_text FORMAT FILE OUT [lose2|broken]\n");
    return 2;
  }
  const char* names[] = {"7bit", "8bit", "sjis", "nonkana", "old"};
  int f = -1;
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(argv[1], names[i]) == 0) f = i;
  if (f < 0) return 2;
  const Geometry& g = geometry(BlockFormat(f));
  std::string damage = argc > 4 ? argv[4] : "";
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::ofstream out(argv[3], std::ios::binary);

  auto emit = [&](const uint8_t* text, size_t n) {
    if (damage == "broken") {
      out.write(reinterpret_cast<const char*>(text), std::streamsize(n / 2));
      out << "\r\n";
      text += n / 2;
      n -= n / 2;
    }
    out.write(reinterpret_cast<const char*>(text), std::streamsize(n));
    out << "\r\n";
  };

  HeaderFields h;
  set_block_format(h, g);
  h.file_size = uint32_t(file.size());
  std::memcpy(h.name.data(), "BENCH   BIN", 11);
  h.flags = header_flag_time_stamp | header_flag_file_crc16 | header_flag_file_crc32;
  h.time = 0x6000;
  h.date = 0x1CC1;
  h.file_crc16 = crc16(file);
  h.file_crc32 = crc32(file);
  HeaderForm form = g.format == BlockFormat::old ? HeaderForm::old_form : HeaderForm::new_form;
  std::vector<uint8_t> record(header_record_size(form));
  build_header_record(h, form, record);
  uint8_t text[96];
  out << "<<< bench.bin >>>\r\n";
  size_t n = encode_line(header_encoding(form), record, 0, text);
  for (int i = 0; i < 3; ++i) emit(text, n);

  uint16_t crc = crc16(file);
  file.push_back(uint8_t(crc >> 8));
  file.push_back(uint8_t(crc));
  std::vector<uint8_t> block(block_buffer_size(g));
  const size_t per_block = g.data_bytes_per_block();
  for (size_t at = 0; at < file.size(); at += per_block) {
    size_t here = std::min(per_block, file.size() - at);
    build_block(g, std::span<const uint8_t>(file.data() + at, here), block);
    unsigned sent = sent_data_lines(g, here);
    auto line = [&](unsigned slot) {
      if (damage == "lose2" && (slot == 4 || slot == 9) && sent == g.payload_size) return;
      emit(text, encode_block_line(g, block, slot, text));
    };
    for (unsigned s = 1; s <= sent; ++s) line(s);
    line(g.payload_size + 1u);
    line(g.lines_per_block);
  }
  return out ? 0 : 1;
}
