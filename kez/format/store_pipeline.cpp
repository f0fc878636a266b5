#include "kez/format/store_pipeline.h"

#include <algorithm>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/line_codec.h"
#include "kez/frontend/text.h"

namespace kez::format {
namespace {

struct ModeInfo {
  BlockFormat format;
  HeaderForm header_form;
};

constexpr ModeInfo mode_table[] = {
    {BlockFormat::seven_bit, HeaderForm::new_form}, {BlockFormat::eight_bit, HeaderForm::new_form},
    {BlockFormat::eight_bit, HeaderForm::old_form}, {BlockFormat::shift_jis, HeaderForm::new_form},
    {BlockFormat::shift_jis, HeaderForm::old_form}, {BlockFormat::non_kana, HeaderForm::new_form},
    {BlockFormat::old, HeaderForm::old_form},
};

constexpr std::string_view escape_green = "\x1b[32m";
constexpr std::string_view escape_cyan = "\x1b[36m";
constexpr std::string_view escape_reset = "\x1b[m";

// Builds a human-readable line in a caller's buffer.
class LineText {
 public:
  explicit LineText(uint8_t* out) : out_(out) {}
  LineText& add(std::string_view s) {
    for (char c : s) out_[n_++] = static_cast<uint8_t>(c);
    return *this;
  }
  LineText& add(uint32_t value) {
    n_ += format_decimal(value, reinterpret_cast<char*>(out_ + n_));
    return *this;
  }
  size_t length() const { return n_; }

 private:
  uint8_t* out_;
  size_t n_ = 0;
};

// The stream register carried over a built full block: from the data lines' checks (each
// CRC-16 is then computed once per byte), or over its bytes where there are no tables.
uint16_t stream_over_block(const Geometry& g, uint16_t stream, const uint8_t* block,
                           const uint8_t* data) {
  std::array<uint16_t, max_lines_per_block> checks;
  for (unsigned line = 1; line <= g.payload_size; ++line)
    checks[line - 1] = get_crc16(block + record_offset(g, line) + g.payload_size + 1);
  if (crc16_over_payloads(stream, g.payload_size, 1, checks.data(), g.payload_size)) return stream;
  return crc16_update(stream, {data, g.data_bytes_per_block()});
}

}  // namespace

const Geometry& store_geometry(StoreMode mode) {
  return geometry(mode_table[static_cast<uint8_t>(mode)].format);
}
HeaderForm store_header_form(StoreMode mode) {
  return mode_table[static_cast<uint8_t>(mode)].header_form;
}

// Writes (or, without an output, only measures) the lines of one volume, with the prefix
// rule, CR LF and the title lines. Measuring runs the very same steps, so the size the
// free-space check is given is the size written.
class VolumeWriter {
 public:
  VolumeWriter(StorePipeline& p, uint16_t v, StoreOutput* out)
      : p_(p), s_(*p.settings_), g_(*p.geometry_), v_(v), out_(out), titles_(s_.title_interval) {
    uint32_t bytes = volume_bytes(p.plan_, p.file_->size, v);
    lines_in_file_ =
        p.plan_.divided ? count_lines(g_, bytes, true, s_.title_interval).total() : p.total_lines_;
    if (s_.prefix.empty()) return;
    for (unsigned slot = g_.payload_size; slot >= 1; --slot)
      if (s_.prefix.contains(line_number_character(g_.encoding, uint8_t(slot))))
        first_prefixed_data_slot_ = slot;
    check_line_prefixed_ =
        s_.prefix.contains(line_number_character(g_.encoding, g_.column_line_number())) ||
        s_.prefix.contains(line_number_character(g_.diagonal_encoding, g_.diagonal_line_number));
  }

  uint32_t bytes_written() const { return bytes_; }
  uint32_t lines_written() const { return titles_.lines_written(); }

  // A human-readable line, counted for the titles.
  Outcome text_line(const uint8_t* text, size_t n) {
    Outcome o = put(text, n);
    return o.done() ? counted() : o;
  }

  // An encoded line: slot 1 to D+2 of the block, or 0 for the header record.
  Outcome encoded_line(unsigned slot) {
    Encoding e = slot == 0                    ? header_encoding(store_header_form(s_.mode))
                 : slot == g_.lines_per_block ? g_.diagonal_encoding
                                              : g_.encoding;
    uint8_t number = slot == g_.lines_per_block ? g_.diagonal_line_number : uint8_t(slot);
    bool prefixed = s_.prefix.contains(line_number_character(e, number));
    size_t length = text_line_length(e);
    if (out_ != nullptr) {
      Outcome o = room(length + 3);
      if (!o.done()) return o;
      uint8_t* d = p_.text_ + p_.text_used_;
      if (prefixed) *d++ = s_.prefix_character;
      std::span<uint8_t> free{d, StorePipeline::text_buffer_size - (d - p_.text_)};
      size_t got =
          slot == 0
              ? encode_line(e, {record_, header_record_size(store_header_form(s_.mode))}, 0, free)
              : encode_block_line(g_, p_.block_, slot, free);
      if (got != length) return Outcome::fail(Msg::internal_error);
      d[got] = '\r';
      d[got + 1] = '\n';
      p_.text_used_ += (prefixed ? 1 : 0) + length + 2;
    }
    bytes_ += (prefixed ? 1 : 0) + length + 2;
    return counted();
  }

  // The lines of a built block: data slots 1 to sent, then the two check lines. Between title
  // lines they go out in runs, straight into the text buffer with their CR LF; a block with a
  // line that takes the prefix goes line by line. Both are decided for the whole block first.
  Outcome block_lines(unsigned sent) {
    const unsigned d = g_.payload_size;
    if (sent >= first_prefixed_data_slot_ || check_line_prefixed_) {
      Outcome o = Outcome::ok();
      for (unsigned slot = 1; slot <= sent && o.done(); ++slot) o = encoded_line(slot);
      if (o.done()) o = encoded_line(d + 1);
      if (o.done()) o = encoded_line(d + 2);
      return o;
    }
    const unsigned lines = sent + 2;
    for (unsigned done = 0; done < lines;) {
      unsigned run = unsigned(std::min<uint32_t>(lines - done, titles_.lines_to_title()));
      Outcome o = line_run(sent, done, run);
      if (!o.done()) return o;
      done += run;
      if (titles_.counted_lines(run)) {
        o = title();
        if (!o.done()) return o;
      }
    }
    return Outcome::ok();
  }

  Outcome header_records() {
    HeaderForm form = store_header_form(s_.mode);
    p_.header_.volume = p_.plan_.divided ? uint8_t(v_) : 0;
    p_.header_.volume_crc16 = p_.plan_.divided ? p_.volume_crc_[v_ - 1] : 0;
    if (out_ != nullptr && !build_header_record(p_.header_, form, {record_, sizeof record_}))
      return Outcome::fail(Msg::internal_error);
    for (int copy = 0; copy < 3; ++copy) {
      Outcome o = encoded_line(0);
      if (!o.done()) return o;
    }
    return Outcome::ok();
  }

  Outcome part_line() {
    uint8_t line[64];
    LineText t(line);
    if (s_.escapes) t.add(escape_green);
    t.add("=== <part ").add(v_).add("/").add(p_.plan_.volumes).add("> [ ").add(lines_in_file_);
    t.add(" lines ] ===");
    if (s_.escapes) t.add(escape_reset);
    return text_line(line, t.length());
  }

  Outcome closing_title() { return titles_.closing_title_due() ? title() : Outcome::ok(); }

  Outcome flush() {
    if (out_ == nullptr || p_.text_used_ == 0) return Outcome::ok();
    Outcome o = out_->write(p_.text_, p_.text_used_);
    p_.text_used_ = 0;
    return o;
  }

 private:
  Outcome counted() { return titles_.counted_line() ? title() : Outcome::ok(); }

  // Lines first to first + count - 1 of a block of sent data lines (index i is data slot i + 1
  // while i < sent, then the check lines), none of them prefixed.
  Outcome line_run(unsigned sent, unsigned first, unsigned count) {
    const unsigned end = first + count;
    size_t bytes = size_t(count) * (g_.text_line_length() + 2);
    if (end == sent + 2) bytes += text_line_length(g_.diagonal_encoding) - g_.text_line_length();
    bytes_ += uint32_t(bytes);
    if (out_ == nullptr) return Outcome::ok();
    Outcome o = room(bytes);
    if (!o.done()) return o;
    const std::span<const uint8_t> block{p_.block_, block_buffer_size(g_)};
    // The encoders may write a few bytes past the run: the text buffer has room for them.
    const std::span<uint8_t> free{p_.text_ + p_.text_used_, sizeof p_.text_ - p_.text_used_};
    size_t done = 0;
    if (first < sent) {  // data lines first + 1 to min(end, sent), one record after another
      unsigned data_lines = std::min(end, sent) - first;
      done = encode_lines(g_.encoding, block, record_offset(g_, first + 1), g_.record_size,
                          data_lines, free);
      if (done == 0) return Outcome::fail(Msg::internal_error);
    }
    for (unsigned i = std::max(first, sent); i < end; ++i) {  // the check lines
      unsigned slot = g_.payload_size + 1 + (i - sent);
      Encoding e = slot == g_.lines_per_block ? g_.diagonal_encoding : g_.encoding;
      size_t n = encode_lines(e, block, record_offset(g_, slot), 0, 1, free.subspan(done));
      if (n == 0) return Outcome::fail(Msg::internal_error);
      done += n;
    }
    if (done != bytes) return Outcome::fail(Msg::internal_error);
    p_.text_used_ += bytes;
    return Outcome::ok();
  }

  // A title line: what stays the same within the volume, around r, is built once.
  Outcome title() {
    if (title_head_length_ == 0) {
      LineText head(title_head_);
      head.add(s_.escapes ? escape_cyan : "--- ").add(p_.file_->name);
      if (p_.plan_.divided) head.add(" <part ").add(v_).add("/").add(p_.plan_.volumes).add(">");
      head.add(" (");
      title_head_length_ = uint8_t(head.length());
      LineText tail(title_tail_);
      tail.add("/").add(lines_in_file_).add(s_.escapes ? ")\x1b[m" : ") ---");
      title_tail_length_ = uint8_t(tail.length());
    }
    uint8_t line[96];
    uint8_t* d = std::copy_n(title_head_, title_head_length_, line);
    d += format_decimal(titles_.title_position(), reinterpret_cast<char*>(d));
    d = std::copy_n(title_tail_, title_tail_length_, d);
    return put(line, size_t(d - line));
  }

  // Makes room for n more bytes in the text buffer.
  Outcome room(size_t n) {
    if (p_.text_used_ + n <= StorePipeline::text_buffer_size) return Outcome::ok();
    return flush();
  }

  Outcome put(const uint8_t* text, size_t n) {
    bool prefixed = n > 0 && s_.prefix.contains(text[0]);
    if (out_ != nullptr) {
      Outcome o = room(n + 3);
      if (!o.done()) return o;
      uint8_t* d = p_.text_ + p_.text_used_;
      if (prefixed) *d++ = s_.prefix_character;
      std::copy_n(text, n, d);
      d[n] = '\r';
      d[n + 1] = '\n';
      p_.text_used_ += (prefixed ? 1 : 0) + n + 2;
    }
    bytes_ += (prefixed ? 1 : 0) + n + 2;
    return Outcome::ok();
  }

  StorePipeline& p_;
  const StoreSettings& s_;
  const Geometry& g_;
  uint16_t v_;
  StoreOutput* out_;
  TitlePlacement titles_;
  uint32_t lines_in_file_ = 0;
  uint32_t bytes_ = 0;
  uint8_t title_head_[40] = {};
  uint8_t title_tail_[24] = {};
  uint8_t title_head_length_ = 0;  // 0: not built yet
  uint8_t title_tail_length_ = 0;
  unsigned first_prefixed_data_slot_ = 0xFFFF;  // none
  bool check_line_prefixed_ = false;
  uint8_t record_[69] = {};
};

Outcome StorePipeline::plan(const StoreFile& file, const StoreSettings& settings,
                            uint16_t& volumes) {
  file_ = &file;
  settings_ = &settings;
  geometry_ = &store_geometry(settings.mode);
  if (file.name.empty() || file.name.size() > 12) return Outcome::fail(Msg::filename_error);
  plan_ = VolumePlan{};
  if (settings.volume_lines != 0) {
    plan_ = plan_volumes(*geometry_, file.size, settings.volume_lines, settings.title_interval);
    if (plan_.error == VolumePlanError::too_short) return Outcome::fail(Msg::mv_too_short);
    if (plan_.error == VolumePlanError::too_many_volumes)
      return Outcome::fail(Msg::division_over_250);
  }
  total_lines_ = total_lines(*geometry_, plan_, file.size, settings.title_interval);
  build_header_line(file);
  volumes = static_cast<uint16_t>(plan_.volumes);
  for (uint16_t v = 1; v <= volumes; ++v) {
    Outcome o = write_volume(v, nullptr, nullptr, volume_bytes_[v - 1]);
    if (!o.done()) return o;
  }
  return Outcome::ok();
}

void StorePipeline::build_header_line(const StoreFile& file) {
  LineText t(header_line_);
  bool escapes = settings_->escapes;
  std::string_view extension(reinterpret_cast<const char*>(file.entry_name.data()) + 8, 3);
  t.add(escapes ? escape_green : "<<< ").add(file.name);
  t.add(target_systems[settings_->target].header_text).add(" ( use kez ");
  t.add(archiver_text(extension)).add(") [ ").add(total_lines_).add(" lines ]");
  t.add(escapes ? escape_reset : " >>>");
  header_line_length_ = static_cast<uint8_t>(t.length());
}

Outcome StorePipeline::store(const StoreFile& file, const StoreSettings& settings,
                             StoreInput& input, StoreOutput& output) {
  uint16_t volumes = 0;
  Outcome o = plan(file, settings, volumes);
  if (!o.done()) return o;

  header_ = HeaderFields{};
  set_block_format(header_, *geometry_);
  header_.file_size = file.size;
  header_.name = file.entry_name;
  header_.target = target_systems[settings.target].header_code;
  header_.flags = header_flag_time_stamp | header_flag_file_crc16 | header_flag_file_crc32;
  if (settings.volume_lines != 0) header_.flags |= header_flag_volume_crc16;
  header_.time = file.time;
  header_.date = file.date;
  if (file.time_zone) {
    header_.flags |= header_flag_time_zone;
    header_.time_zone_offset = *file.time_zone;
  }
  header_.volume_size = plan_.divided ? plan_.volume_size : 0;

  o = output.begin(text_sizes(volumes), plan_.divided);
  if (!o.done()) return o;
  o = compute_crcs(file, input, output);
  if (!o.done()) return o;
  for (uint16_t v = 1; v <= volumes; ++v) {
    uint32_t bytes = 0;
    o = write_volume(v, &input, &output, bytes);
    if (!o.done()) return o;
    o = output.end_volume(v, v < volumes);
    if (!o.done()) return o;
  }
  return Outcome::ok();
}

Outcome StorePipeline::compute_crcs(const StoreFile& file, StoreInput& input, StoreOutput& output) {
  output.crc_checking(true);
  uint16_t file16 = crc16_initial, volume16 = crc16_initial;
  uint32_t file32 = crc32_initial;
  uint32_t remaining = file.size;
  uint16_t v = 0;  // index of the volume being summed
  uint32_t volume_left = volume_bytes(plan_, file.size, 1);
  Outcome result = Outcome::ok();
  while (remaining > 0) {
    uint32_t piece = std::min<uint32_t>({uint32_t(crc_piece), remaining, volume_left});
    uint32_t got = 0;
    Outcome o = input.read(text_, piece, got);
    if (!o.done() || got != piece) {
      result = o.done() ? Outcome::fail(Msg::input_read_error) : o;
      break;
    }
    crc16_crc32_update(file16, file32, {text_, piece});
    // Undivided, the volume sum is not written: the file's own CRC-16 is the stream's.
    if (plan_.divided) volume16 = crc16_update(volume16, {text_, piece});
    remaining -= piece;
    volume_left -= piece;
    if (volume_left == 0 && v + 1u < plan_.volumes) {
      volume_crc_[v++] = crc16_final(volume16);
      volume16 = crc16_initial;
      volume_left = volume_bytes(plan_, file.size, v + 1u);
    }
  }
  output.crc_checking(false);
  if (!result.done()) return result;
  // The last volume's sum; a volume that carries no bytes has the CRC-16 of nothing, 0x0000.
  volume_crc_[v] = crc16_final(volume16);
  header_.file_crc16 = crc16_final(file16);
  header_.file_crc32 = crc32_final(file32);
  return input.rewind();
}

Outcome StorePipeline::write_volume(uint16_t v, StoreInput* input, StoreOutput* output,
                                    uint32_t& bytes) {
  VolumeWriter w(*this, v, output);
  text_used_ = 0;
  Outcome o = w.text_line(header_line_, header_line_length_);
  if (o.done() && plan_.divided) o = w.part_line();
  if (o.done()) o = w.header_records();
  if (!o.done()) return o;

  const Geometry& g = *geometry_;
  const unsigned d = g.payload_size;
  const uint32_t per_block = uint32_t(g.data_bytes_per_block());
  uint32_t remaining = volume_bytes(plan_, file_->size, v);
  if (input == nullptr) {
    // Measuring: the block structure follows from the stream length alone.
    uint32_t lines = (remaining + 2 + d - 1) / d;
    uint32_t blocks = (lines + d - 1) / d;
    for (uint32_t b = 0; b < blocks; ++b) {
      uint32_t data_lines = b + 1 < blocks ? d : lines - (blocks - 1) * d;
      o = w.block_lines(data_lines);
      if (!o.done()) return o;
    }
  } else {
    // The stream CRC-16 follows the data; when only its first byte fits a full block, the
    // second is the one stream byte of one more block.
    uint16_t stream = crc16_initial;
    bool owed = false;
    uint8_t owed_byte = 0;
    for (;;) {
      size_t stream_bytes;
      bool last;
      if (owed) {
        data_[0] = owed_byte;
        stream_bytes = 1;
        last = true;
      } else {
        uint32_t b = std::min(per_block, remaining);
        uint32_t got = 0;
        o = input->read(data_, b, got);
        if (!o.done()) return o;
        if (got != b) return Outcome::fail(Msg::input_read_error);
        remaining -= b;
        if (b == per_block) {
          // A full block's stream register comes from its line checks, once it is built.
          stream_bytes = b;
          last = false;
        } else {
          stream = crc16_update(stream, {data_, b});
          uint16_t crc = crc16_final(stream);
          data_[b] = uint8_t(crc >> 8);
          if (b + 1 == per_block) {
            owed = true;
            owed_byte = uint8_t(crc);
            stream_bytes = per_block;
            last = false;
          } else {
            data_[b + 1] = uint8_t(crc);
            stream_bytes = b + 2;
            last = true;
          }
        }
      }
      if (!build_block(g, {data_, stream_bytes}, block_)) return Outcome::fail(Msg::internal_error);
      if (!owed && stream_bytes == per_block) stream = stream_over_block(g, stream, block_, data_);
      o = w.block_lines(sent_data_lines(g, stream_bytes));
      if (!o.done()) return o;
      if (last) break;
    }
  }
  o = w.closing_title();
  if (o.done()) o = w.flush();
  bytes = w.bytes_written();
  return o;
}

}  // namespace kez::format
