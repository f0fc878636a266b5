// The restore pipeline: reads one input from start to end and restores every kez file in it,
// whatever text surrounds it. What happens to the restored bytes (names, files, the progress
// line, the question) is the sink's business; the pipeline calls it at fixed points.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kez/format/geometry.h"
#include "kez/format/header_record.h"
#include "kez/format/line_codec.h"
#include "kez/format/rebuild.h"
#include "kez/format/restore_reader.h"

namespace kez::format {

// One accepted header, as the sink needs it.
struct KezFileInfo {
  HeaderFields fields;
  std::array<uint8_t, 69> record{};    // the header record as decoded (63 or 69 bytes used)
  const Geometry* geometry = nullptr;  // nullptr until the header is found valid
  uint32_t header_line = 0;            // input line number of the header record
  // The volume plan; an undivided file is one volume of the whole file at offset 0.
  uint8_t volume = 0;   // p, 0 when undivided
  uint8_t volumes = 0;  // N, 0 when undivided
  uint32_t volume_size = 0;
  uint32_t volume_bytes = 0;
  uint32_t output_offset = 0;  // where this volume's data goes in the file
  uint32_t total_lines = 0;    // data lines plus two check lines per block

  bool divided() const { return volume != 0; }
};

enum class BeginAnswer : uint8_t { go_on, skip, stop };
// The sink's answer to data and end: stop ends the input (the run is over).
enum class SinkAnswer : uint8_t { go_on, abandon, stop };

enum class RestoreFailure : uint8_t {
  stream_crc,       // the appended stream CRC-16 differs
  too_many_errors,  // three or more lines of one block lost
  file_crc16,       // the file or volume CRC-16 differs
  file_crc32,       // the file CRC-32 differs
};

// One line of a failed block, for the error-lines report.
struct ErrorLine {
  uint32_t input_line;
  uint8_t line_character;  // names the line within its block as the sender numbered it
};

// The restored bytes reach the sink in runs of whole data lines of at most this many bytes.
inline constexpr size_t max_data_run = 512;

class RestoreSink {
 public:
  // A header record was accepted (before it is checked): the progress line begins.
  virtual void header_found(const KezFileInfo& /*info*/) {}
  // The header cannot be used; the search goes on.
  virtual void header_unacceptable(const KezFileInfo& /*info*/) {}
  virtual BeginAnswer begin(const KezFileInfo& /*info*/) { return BeginAnswer::skip; }
  virtual void line_done() {}
  virtual void block_ended(uint8_t /*repaired_lines*/) {}
  virtual void block_failed() {}
  // Restored bytes, in file order, at most max_data_run at a time.
  virtual SinkAnswer data(std::span<const uint8_t> /*bytes*/) { return SinkAnswer::go_on; }
  virtual SinkAnswer end() { return SinkAnswer::go_on; }
  // error_lines holds the three lost lines for too_many_errors, nothing otherwise.
  virtual SinkAnswer failure(RestoreFailure /*what*/, std::span<const ErrorLine> /*error_lines*/) {
    return SinkAnswer::go_on;
  }

 protected:
  ~RestoreSink() = default;
};

enum class RestoreEnd : uint8_t { end_of_input, read_error, stopped };

// Checks a header and fills in its volume plan; false when the header cannot be used.
bool plan_kez_file(KezFileInfo& info);

class RestorePipeline {
 public:
  // window: the reader's input window (see LineReader).
  RestorePipeline(RestoreInput& input, RestoreSink& sink, std::span<uint8_t> window,
                  bool line_ends_ignored);

  RestoreEnd run();

 private:
  // How placing a record against the expected lines came out.
  enum class Placed : uint8_t {
    stored,         // the kez file goes on
    consumed_last,  // the record ended the kez file
    file_over,      // the kez file ended before this record, which is still to be looked at
    stop,
  };

  bool read();  // the next record into record_; false at end of input or on a read error
  bool start_kez_file();
  Placed restore_blocks();
  void start_block();
  uint8_t next_expected() const;
  Placed place(uint8_t slot);
  Placed complete_block();
  Placed check_volume();  // the final checks of a volume
  Placed hand_over_block(std::span<const uint8_t> data);
  // Carries the stream CRC-16 over the block's data lines from their checks; false when it
  // cannot (crc16_ unchanged).
  bool stream_over_checks();
  Placed after_failure(RestoreFailure what, std::span<const ErrorLine> lines);
  bool same_as_saved_header() const;
  bool holds_record(uint8_t slot) const;  // the block's row for slot holds record_
  size_t header_size() const;

  LineReader reader_;
  RestoreSink& sink_;
  RestoreEnd end_ = RestoreEnd::end_of_input;

  // The last record read.
  LineRecord record_{};
  ReadLine line_{};
  bool have_line_ = false;  // false once the input has ended

  std::array<uint8_t, header_compare_size> saved_header_{};
  bool header_saved_ = false;

  // The kez file being restored.
  KezFileInfo info_{};
  const Geometry* g_ = nullptr;
  uint32_t stream_left_ = 0;  // stream bytes (data and CRC) not yet in a finished block
  uint32_t stream_done_ = 0;  // stream bytes in finished blocks
  uint16_t crc16_ = 0;
  uint32_t crc32_ = 0;
  std::array<uint8_t, 2> appended_crc_{};

  // The block being assembled.
  BlockMatrix matrix_;
  MissingLines missing_;
  std::array<ErrorLine, 3> error_lines_{};
  uint32_t block_stream_bytes_ = 0;
  uint8_t sent_lines_ = 0;
  bool last_block_ = false;
  uint8_t last_expected_ = 0;        // 0 before the first line of the block
  uint32_t missing_since_look_ = 0;  // lines recorded missing while matching the current record
};

}  // namespace kez::format
