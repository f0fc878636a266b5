/*
 * Works out how a file is divided into volumes of a given line count, and how many lines the
 * result takes. Planning subtracts title and fixed lines first, then converts what is left into
 * data bytes.
 */
#include "kez/format/layout.h"

#include <limits>

namespace kez::format {

VolumePlan plan_volumes(const Geometry& g, uint32_t file_size, uint32_t lines_per_volume,
                        uint32_t title_interval) {
  VolumePlan plan;
  uint32_t every = titles_every(title_interval);
  uint32_t lines = lines_per_volume;
  // With 60 lines and every = 20, 60 / 21 leaves a remainder, so 3 title lines go and 57 stay.
  if (every != 0) {  // the title lines' share: ceil(m / (I+1))
    lines -= lines_per_volume / (every + 1) + (lines_per_volume % (every + 1) != 0 ? 1 : 0);
  }
  constexpr uint32_t fixed_lines = 5;  // header line, part line, three header records
  if (lines < fixed_lines) {
    plan.error = VolumePlanError::too_short;
    return plan;
  }
  lines -= fixed_lines;
  // Once a whole block fits, only whole blocks count and the rest is dropped.
  uint32_t full_blocks = lines / g.lines_per_block;
  uint32_t rest = lines % g.lines_per_block;
  uint32_t size;
  if (full_blocks > 0) {
    // So many blocks hold more than any file can have: then the file is not divided.
    uint32_t limit = std::numeric_limits<uint32_t>::max() / g.data_bytes_per_block();
    size = full_blocks > limit ? std::numeric_limits<uint32_t>::max()
                               : full_blocks * uint32_t(g.data_bytes_per_block()) - 2;
  } else {
    // A block's last two lines carry checks, not data, so a partial block needs at least three.
    // With 7bit, 52 lines give 50 * 60 - 2 = 2998 bytes.
    if (rest <= 2) {
      plan.error = VolumePlanError::too_short;
      return plan;
    }
    size = (rest - 2) * g.payload_size - 2;
  }
  if (size >= file_size) return plan;
  // 10000 bytes at 2998 each make 4 volumes, the last holding 1006.
  uint32_t volumes = file_size / size + 1;
  if (volumes > max_volumes) {
    plan.error = VolumePlanError::too_many_volumes;
    return plan;
  }
  plan.divided = true;
  plan.volume_size = size;
  plan.volumes = volumes;
  plan.last_volume_size = file_size - (volumes - 1) * size;
  return plan;
}

uint32_t total_lines(const Geometry& g, const VolumePlan& plan, uint32_t file_size,
                     uint32_t title_interval) {
  uint32_t total = 0;
  for (uint32_t v = 1; v <= plan.volumes; ++v)
    total += count_lines(g, volume_bytes(plan, file_size, v), plan.divided, title_interval).total();
  return total;
}

// Matches exactly, in capitals and without a dot; any other extension gives an empty view.
std::string_view archiver_text(std::string_view extension) {
  struct Archiver {
    std::string_view extension, text;
  };
  static constexpr Archiver archivers[] = {
      {"ARC", "& arc "},   {"DWC", "& dwc "},     {"ZOO", "& zoo "},
      {"LZH", "& LHarc "}, {"ZIP", "& pkunzip "}, {"LBR", "& lu "},
  };
  for (const Archiver& a : archivers)
    if (a.extension == extension) return a.text;
  return {};
}

}  // namespace kez::format
