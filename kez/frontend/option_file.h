// The option file: entries of switches under tags, one chosen per run.
#pragma once
#include <cstdint>
#include <string_view>

#include "kez/frontend/switches.h"
#include "kez/frontend/text_reader.h"

namespace kez {

inline constexpr uint16_t max_option_text = 5760;  // 5,759 bytes and the closing CR

struct TagPattern {
  char bytes[max_tag_length + 10] = {};
  uint8_t length = 0;
  std::string_view text() const { return {bytes, length}; }
};

// The user's tag with its colon, else default: with r or s by the command line's run mode.
TagPattern option_pattern(const SwitchSettings& after_command_line);

struct OptionText {
  char bytes[max_option_text] = {};
  uint16_t length = 0;
  std::string_view text() const { return {bytes, length}; }
};

enum class OptionStatus : uint8_t { found, not_found, too_long, read_failed };

// Finds the first entry that begins with pattern and collects its text, CR appended.
OptionStatus collect_option_entry(TextReader& reader, std::string_view pattern, OptionText& out);

// The option file beside the program: its path with the extension replaced by opt. A name
// without an extension (a host command) gets .opt appended. Returns the length, or 0 when the
// result does not fit in out (128 bytes with the NUL).
uint8_t option_path_beside(std::string_view program_path, char (&out)[max_path_length + 1]);

}  // namespace kez
