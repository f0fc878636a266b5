#include "kez/format/restore_pipeline.h"

#include <algorithm>

#include "kez/format/block.h"
#include "kez/format/crc.h"
#include "kez/format/layout.h"

namespace kez::format {
namespace {

// The file size of a lying header could make the stream length (data and two CRC bytes)
// overflow; no real file comes near it.
constexpr uint32_t max_volume_bytes = 0xFFFFFFFFu - 2;

// Moves the payloads of the rows that carry the block's data bytes together at the start of the
// matrix, so that each CRC runs once over the block: a CRC costs far more per call than per
// byte. The moved rows are not read again: a row of the next block is stored or zeroed before
// it is read, and a lost one is rebuilt from the other rows alone.
std::span<const uint8_t> gather_data(BlockMatrix& matrix, uint32_t data_bytes) {
  const uint8_t d = matrix.geometry().payload_size;
  uint8_t* run = matrix.row(1);
  uint32_t done = 0;
  for (; done + d <= data_bytes; done += d)
    copy_row_bytes(run + done, matrix.row(done / d + 1) + 1, d);
  if (done < data_bytes) std::copy_n(matrix.row(done / d + 1) + 1, data_bytes - done, run + done);
  return {run, data_bytes};
}

}  // namespace

bool plan_kez_file(KezFileInfo& info) {
  const HeaderFields& f = info.fields;
  const Geometry* g = geometry_for_format_code(f.format_code);
  if (f.volume > max_volumes || g == nullptr) return false;
  if (f.record_size != g->record_size || f.lines_per_block != g->lines_per_block) return false;
  info.volume = f.volume;
  if (f.volume == 0) {
    info.volumes = 0;
    info.volume_size = 0;
    info.volume_bytes = f.file_size;
    info.output_offset = 0;
  } else {
    if (f.volume_size == 0) return false;
    uint32_t volumes = f.file_size / f.volume_size + 1;
    // A volume beyond the last would place its data past the file's end: refused.
    if (volumes < 2 || volumes > max_volumes || f.volume > volumes) return false;
    info.volumes = uint8_t(volumes);
    info.volume_size = f.volume_size;
    info.output_offset = (f.volume - 1u) * f.volume_size;
    info.volume_bytes = f.volume < volumes ? f.volume_size : f.file_size - info.output_offset;
  }
  if (info.volume_bytes > max_volume_bytes) return false;
  LineCount count = count_lines(*g, info.volume_bytes, false, 0);
  info.total_lines = count.data_lines + 2 * count.blocks;
  info.geometry = g;
  return true;
}

RestorePipeline::RestorePipeline(RestoreInput& input, RestoreSink& sink, std::span<uint8_t> window,
                                 bool line_ends_ignored)
    : reader_(input, window, line_ends_ignored),
      sink_(sink),
      matrix_(geometry(BlockFormat::seven_bit)) {}

bool RestorePipeline::read() {
  reader_.next(g_, record_, line_);
  have_line_ = line_.status == ReadStatus::line;
  if (line_.status == ReadStatus::read_error) end_ = RestoreEnd::read_error;
  return have_line_;
}

// Rows keep data and column-check lines whole and the diagonal-check line without its number.
bool RestorePipeline::holds_record(uint8_t slot) const {
  const uint8_t* row = matrix_.row(slot);
  const uint8_t* stored = slot == g_->lines_per_block ? record_.data() + 1 : record_.data();
  return std::equal(row, row + g_->record_size, stored);
}

size_t RestorePipeline::header_size() const {
  return header_record_size(line_.encoding == Encoding::seven_bit ? HeaderForm::new_form
                                                                  : HeaderForm::old_form);
}

bool RestorePipeline::same_as_saved_header() const {
  return header_saved_ && std::equal(saved_header_.begin(), saved_header_.end(), record_.begin());
}

RestoreEnd RestorePipeline::run() {
  bool pending = false;
  for (;;) {
    if (!pending && !read()) return end_;
    pending = false;
    if (record_[0] != 0) {
      header_saved_ = false;
      continue;
    }
    if (same_as_saved_header()) continue;
    if (!start_kez_file()) {
      if (end_ == RestoreEnd::stopped) return end_;
      continue;
    }
    Placed placed = restore_blocks();
    g_ = nullptr;
    header_saved_ = false;
    if (placed == Placed::stop) return end_;
    if (end_ == RestoreEnd::read_error) return end_;
    pending = placed == Placed::file_over && have_line_;
    if (placed == Placed::file_over && !have_line_) return end_;
  }
}

bool RestorePipeline::start_kez_file() {
  info_ = KezFileInfo{};
  size_t size = header_size();
  std::copy_n(record_.begin(), size, info_.record.begin());
  info_.fields = parse_header_record(std::span<const uint8_t>(record_.data(), size));
  info_.header_line = line_.first_line;
  std::copy_n(record_.begin(), saved_header_.size(), saved_header_.begin());
  header_saved_ = true;

  sink_.header_found(info_);
  if (!plan_kez_file(info_)) {
    sink_.header_unacceptable(info_);
    return false;
  }
  switch (sink_.begin(info_)) {
    case BeginAnswer::go_on:
      break;
    case BeginAnswer::skip:
      return false;
    case BeginAnswer::stop:
      end_ = RestoreEnd::stopped;
      return false;
  }
  g_ = info_.geometry;
  matrix_ = BlockMatrix(*g_);
  stream_left_ = info_.volume_bytes + 2;
  stream_done_ = 0;
  crc16_ = crc16_initial;
  crc32_ = crc32_initial;
  start_block();
  return true;
}

void RestorePipeline::start_block() {
  const uint32_t per_block = uint32_t(g_->data_bytes_per_block());
  block_stream_bytes_ = std::min(stream_left_, per_block);
  stream_left_ -= block_stream_bytes_;
  last_block_ = stream_left_ == 0;
  sent_lines_ = uint8_t(sent_data_lines(*g_, block_stream_bytes_));
  for (unsigned line = sent_lines_ + 1u; line <= g_->payload_size; ++line)
    matrix_.store_zero_line(line);
  missing_.clear();
  last_expected_ = 0;
}

uint8_t RestorePipeline::next_expected() const {
  const uint8_t column_line = g_->column_line_number();
  if (last_expected_ < sent_lines_) return uint8_t(last_expected_ + 1);
  if (last_expected_ < column_line) return column_line;
  return uint8_t(last_expected_ + 1);
}

RestorePipeline::Placed RestorePipeline::restore_blocks() {
  const uint8_t diagonal_slot = g_->lines_per_block;
  for (;;) {
    uint8_t slot = 0;  // end of input and header records match no expected line
    if (read()) {
      uint8_t number = record_[0];
      // A line the header decoders found while a kez file is open can only be a header.
      if (number != 0 && line_.encoding != g_->encoding) continue;
      if (number == diagonal_slot + 1u) {
        restore_closing_sum(*g_, record_);
        slot = diagonal_slot;
      } else if (number <= diagonal_slot) {
        slot = number;
      }
      // A record with the last expected number is a duplicate only when it is the same line; a
      // different one belongs to the next block (whose lines up to it were all lost).
      if (slot == last_expected_ && (slot != 0 ? holds_record(slot) : same_as_saved_header()))
        continue;
    } else if (end_ == RestoreEnd::read_error) {
      return Placed::stop;
    }
    Placed placed = place(slot);
    if (placed != Placed::stored) return placed;
  }
}

RestorePipeline::Placed RestorePipeline::place(uint8_t slot) {
  const uint8_t diagonal_slot = g_->lines_per_block;
  uint32_t recorded = 0;
  for (;;) {
    uint8_t expected = next_expected();
    if (expected > diagonal_slot) {
      Placed placed = complete_block();
      if (placed != Placed::stored) return placed;
      continue;
    }
    if (expected == slot) {
      matrix_.store(record_);
      last_expected_ = expected;
      sink_.line_done();
      if (last_block_ && expected == diagonal_slot) {
        Placed placed = complete_block();
        return placed == Placed::file_over ? Placed::consumed_last : placed;
      }
      return Placed::stored;
    }
    uint32_t input_line = LineReader::capped(line_.look_start_lf + 1 + recorded++);
    if (!missing_.record(expected, input_line)) {
      for (size_t i = 0; i < error_lines_.size(); ++i)
        error_lines_[i] = {missing_[i].input_line,
                           reported_line_character(*g_, missing_[i].line, info_.fields.version)};
      sink_.block_failed();
      return after_failure(RestoreFailure::too_many_errors, error_lines_);
    }
    last_expected_ = expected;
    sink_.line_done();
  }
}

RestorePipeline::Placed RestorePipeline::after_failure(RestoreFailure what,
                                                       std::span<const ErrorLine> lines) {
  if (sink_.failure(what, lines) == SinkAnswer::stop) {
    end_ = RestoreEnd::stopped;
    return Placed::stop;
  }
  return Placed::file_over;
}

RestorePipeline::Placed RestorePipeline::complete_block() {
  sink_.block_ended(uint8_t(missing_.count()));
  rebuild(matrix_, missing_);

  // Where the data and the appended stream CRC-16 lie in this block.
  const uint32_t data_total = info_.volume_bytes;
  const uint32_t data_bytes =
      stream_done_ < data_total ? std::min(block_stream_bytes_, data_total - stream_done_) : 0;
  const uint8_t d = g_->payload_size;
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t at = data_total + i;
    if (at < stream_done_ || at >= stream_done_ + block_stream_bytes_) continue;
    uint32_t index = at - stream_done_;
    appended_crc_[i] = matrix_.row(index / d + 1)[index % d + 1];
  }
  // A full block carries the stream register in its line checks (each CRC-16 is then computed
  // once per byte); a rebuilt line's check is computed from its rebuilt bytes.
  const bool from_checks = data_bytes == g_->data_bytes_per_block() && stream_over_checks();
  const std::span<const uint8_t> data = gather_data(matrix_, data_bytes);
  if (!from_checks) crc16_ = crc16_update(crc16_, data);
  crc32_ = crc32_update(crc32_, data);
  stream_done_ += block_stream_bytes_;

  if (!last_block_) {
    Placed placed = hand_over_block(data);
    if (placed == Placed::stored) start_block();
    return placed;
  }
  if (Placed failed = check_volume(); failed != Placed::stored) return failed;
  Placed placed = hand_over_block(data);
  if (placed != Placed::stored) return placed;
  switch (sink_.end()) {
    case SinkAnswer::stop:
      end_ = RestoreEnd::stopped;
      return Placed::stop;
    default:
      return Placed::file_over;
  }
}

bool RestorePipeline::stream_over_checks() {
  const uint8_t d = g_->payload_size;
  std::array<uint16_t, max_lines_per_block> checks;
  for (unsigned line = 1; line <= d; ++line)
    checks[line - 1] = get_crc16(matrix_.row(line) + d + 1);
  // The check bytes of a rebuilt row are not rebuilt (the sums cover the payload columns):
  // its check is computed over its line number and rebuilt payload, as the sender did.
  for (size_t i = 0; i < missing_.count(); ++i)
    if (const uint8_t line = missing_[i].line; line <= d)
      checks[line - 1] = crc16_final(
          crc16_update(crc16_update(crc16_initial, {&line, 1}), {matrix_.row(line) + 1, d}));
  return crc16_over_payloads(crc16_, d, 1, checks.data(), d);
}

RestorePipeline::Placed RestorePipeline::hand_over_block(std::span<const uint8_t> data) {
  // As many whole rows as a run holds: a call per row costs more than its bytes.
  const size_t run = max_data_run / g_->payload_size * g_->payload_size;
  for (size_t done = 0; done < data.size(); done += run) {
    switch (sink_.data(data.subspan(done, std::min(run, data.size() - done)))) {
      case SinkAnswer::go_on:
        break;
      case SinkAnswer::abandon:
        return Placed::file_over;
      case SinkAnswer::stop:
        end_ = RestoreEnd::stopped;
        return Placed::stop;
    }
  }
  return Placed::stored;
}

RestorePipeline::Placed RestorePipeline::check_volume() {
  const HeaderFields& f = info_.fields;
  const uint16_t stream_crc = crc16_final(crc16_);
  RestoreFailure failed;
  if (stream_crc != get_crc16(appended_crc_.data())) {
    failed = RestoreFailure::stream_crc;
  } else if (!info_.divided()) {
    if ((f.flags & header_flag_file_crc32) && crc32_final(crc32_) != f.file_crc32)
      failed = RestoreFailure::file_crc32;
    else if ((f.flags & header_flag_file_crc16) && stream_crc != f.file_crc16)
      failed = RestoreFailure::file_crc16;
    else
      return Placed::stored;
  } else if ((f.flags & header_flag_volume_crc16) && stream_crc != f.volume_crc16) {
    failed = RestoreFailure::file_crc16;
  } else {
    return Placed::stored;
  }
  return after_failure(failed, {});
}

}  // namespace kez::format
