// The store pipeline: one open input file becomes one kez file, or a series of volume files,
// written through an output that names, checks and creates the files (or is standard output).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kez/format/geometry.h"
#include "kez/format/header_record.h"
#include "kez/format/layout.h"
#include "kez/format/prefix.h"
#include "kez/frontend/messages.h"

namespace kez::format {

enum class StoreMode : uint8_t {
  seven_bit,
  eight_bit,
  eight_bit_old_header,
  shift_jis,
  shift_jis_old_header,
  non_kana,
  old,
};

const Geometry& store_geometry(StoreMode mode);
HeaderForm store_header_form(StoreMode mode);

struct StoreSettings {
  StoreMode mode = StoreMode::seven_bit;
  uint8_t target = 0;  // index into target_systems
  bool escapes = false;
  uint16_t title_interval = 50;  // 0: no title lines
  PrefixSet prefix;              // empty: no prefix
  uint8_t prefix_character = ' ';
  uint16_t volume_lines = 0;  // /mv; 0: not asked to divide
};

struct StoreFile {
  uint32_t size = 0;      // above 0
  std::string_view name;  // as shown and written in the text lines (lower case), 1-12 bytes
  std::array<uint8_t, header_name_size> entry_name{};  // directory-entry form
  uint16_t time = 0;
  uint16_t date = 0;
  std::optional<int32_t> time_zone;  // offset in seconds, when known
};

// The input file, read twice: once for its checksums and once for its blocks.
class StoreInput {
 public:
  // Reads count bytes into buffer; fewer only at the end of the file.
  virtual Outcome read(uint8_t* /*buffer*/, uint32_t /*count*/, uint32_t& got) {
    got = 0;
    return Outcome::fail(Msg::input_read_error);
  }
  virtual Outcome rewind() { return Outcome::fail(Msg::input_read_error); }
};

// Where the text goes: files named and created by the front end, or standard output.
class StoreOutput {
 public:
  // Before anything is written: the existence check, the free-space check and the creation of
  // the first file. volume_bytes holds the exact size of every volume's text (one entry when
  // the file is not divided). May answer skip (its notice written).
  virtual Outcome begin(std::span<const uint32_t> /*volume_bytes*/, bool /*divided*/) {
    return Outcome::ok();
  }
  virtual Outcome write(const uint8_t* /*bytes*/, size_t /*count*/) { return Outcome::ok(); }
  // Ends volume v (1 to M; 1 when not divided): flush and close, then create volume v+1 when
  // another follows.
  virtual Outcome end_volume(uint16_t /*v*/, bool /*another*/) { return Outcome::ok(); }
  // The "CRC checking" notice while the checksums are computed.
  virtual void crc_checking(bool /*shown*/) {}
};

// Working state of one store: fixed buffers, nothing allocated per line. Lives in the
// program's instance object.
class StorePipeline {
 public:
  static constexpr size_t crc_piece = 5760;
  static constexpr size_t text_buffer_size = 5760;

  Outcome store(const StoreFile& file, const StoreSettings& settings, StoreInput& input,
                StoreOutput& output);

  // The exact bytes of each volume's text (the undivided file: one entry), as store() writes
  // them. Answers the number of volumes, or the failure of the volume plan.
  Outcome plan(const StoreFile& file, const StoreSettings& settings, uint16_t& volumes);
  std::span<const uint32_t> text_sizes(uint16_t volumes) const {
    return {volume_bytes_.data(), volumes};
  }

 private:
  friend class VolumeWriter;

  Outcome compute_crcs(const StoreFile& file, StoreInput& input, StoreOutput& output);
  Outcome write_volume(uint16_t v, StoreInput* input, StoreOutput* output, uint32_t& bytes);
  void build_header_line(const StoreFile& file);

  const StoreFile* file_ = nullptr;
  const StoreSettings* settings_ = nullptr;
  const Geometry* geometry_ = nullptr;
  VolumePlan plan_{};
  uint32_t total_lines_ = 0;
  HeaderFields header_{};
  std::array<uint16_t, max_volumes> volume_crc_{};
  std::array<uint32_t, max_volumes> volume_bytes_{};
  uint8_t header_line_[160] = {};
  uint8_t header_line_length_ = 0;
  uint8_t data_[4900 + 2] = {};
  uint8_t block_[max_block_buffer_size + 1] = {};
  // The line encoders may write a few bytes past the last line.
  uint8_t text_[text_buffer_size + 16] = {};
  size_t text_used_ = 0;
};

}  // namespace kez::format
