// The arithmetic of the kez file layout: line counts, title placement, the volume plan, and
// the tables of target systems and archiver texts.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "kez/format/geometry.h"

namespace kez::format {

// Counted lines between title lines for a title interval (/t): interval minus one, or 0 for
// no title lines. An interval of 1 would leave no room between titles and counts as 50.
constexpr uint32_t titles_every(uint32_t title_interval) {
  if (title_interval == 0) return 0;
  if (title_interval == 1) title_interval = 50;
  return title_interval - 1;
}

struct LineCount {
  uint32_t data_lines;  // L
  uint32_t blocks;      // B
  uint32_t counted;     // C: every line but the title lines
  uint32_t titles;
  uint32_t total() const { return counted + titles; }
};

// Lines of one kez file (or one volume, which adds its part line) whose data stream carries
// data_bytes bytes of the file and its two CRC bytes.
constexpr LineCount count_lines(const Geometry& g, uint32_t data_bytes, bool in_volume,
                                uint32_t title_interval) {
  LineCount count{};
  // ceil((data_bytes + 2) / D), without overflow for the largest sizes.
  uint32_t rest = data_bytes % g.payload_size + 2;
  count.data_lines = data_bytes / g.payload_size + (rest + g.payload_size - 1) / g.payload_size;
  count.blocks = (count.data_lines + g.payload_size - 1) / g.payload_size;
  count.counted = (in_volume ? 5 : 4) + count.data_lines + 2 * count.blocks;
  uint32_t every = titles_every(title_interval);
  count.titles = every == 0 ? 0 : (count.counted + every - 1) / every;
  return count;
}

// Decides where title lines go within one volume: call counted_line() after every counted
// line and write a title when it answers true; at the end, closing_title_due() says whether
// one more follows. title_position() is r of the title being written.
class TitlePlacement {
 public:
  explicit TitlePlacement(uint32_t title_interval) : every_(titles_every(title_interval)) {}

  bool counted_line() {
    ++written_;
    if (every_ == 0 || ++since_title_ < every_) return false;
    since_title_ = 0;
    ++written_;
    return true;
  }
  // Counts the closing title line as written when it is due.
  bool closing_title_due() {
    if (every_ == 0 || since_title_ == 0) return false;
    since_title_ = 0;
    ++written_;
    return true;
  }
  // How many counted lines may follow before a title is due, the line that makes it due
  // included (no limit without titles).
  uint32_t lines_to_title() const {
    return every_ == 0 ? std::numeric_limits<uint32_t>::max() : every_ - since_title_;
  }
  // counted_line() for count lines at once, count at most lines_to_title().
  bool counted_lines(uint32_t count) {
    written_ += count;
    if (every_ == 0 || (since_title_ += count) < every_) return false;
    since_title_ = 0;
    ++written_;
    return true;
  }
  uint32_t lines_written() const { return written_; }
  uint32_t title_position() const { return written_; }

 private:
  uint32_t every_;
  uint32_t since_title_ = 0;
  uint32_t written_ = 0;
};

enum class VolumePlanError : uint8_t { none, too_short, too_many_volumes };

inline constexpr uint32_t max_volumes = 250;

struct VolumePlan {
  VolumePlanError error = VolumePlanError::none;
  bool divided = false;
  uint32_t volume_size = 0;  // S: file bytes per volume (0 when not divided)
  uint32_t volumes = 1;      // M
  uint32_t last_volume_size = 0;
};

// The plan for /mv lines_per_volume. Not divided when a volume would hold the whole file.
VolumePlan plan_volumes(const Geometry& g, uint32_t file_size, uint32_t lines_per_volume,
                        uint32_t title_interval);

// File bytes carried by volume v (1 to M) of a plan; the whole file when not divided.
constexpr uint32_t volume_bytes(const VolumePlan& plan, uint32_t file_size, uint32_t v) {
  if (!plan.divided) return file_size;
  return v < plan.volumes ? plan.volume_size : plan.last_volume_size;
}

// N of the header line: the lines of every volume together.
uint32_t total_lines(const Geometry& g, const VolumePlan& plan, uint32_t file_size,
                     uint32_t title_interval);

struct TargetSystem {
  std::string_view header_text;  // follows the name in the header line
  uint8_t header_code;
};

// In the order of the target slots: m, c, 9, u, ma, ?, *.
inline constexpr std::array<TargetSystem, 7> target_systems{{
    {" for MS-DOS", 0x00},
    {" for CP/M and/or MSX-DOS", 0x10},
    {" for OS-9", 0x20},
    {" for UNIX", 0x30},
    {" for Mac", 0x40},
    {"", 0xFE},
    {" for all OSs", 0xFF},
}};

// The archiver text for a directory-entry extension (three upper-case characters), or empty.
std::string_view archiver_text(std::string_view extension);

}  // namespace kez::format
