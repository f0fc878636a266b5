// Switch settings and the one switch parser, shared by the command line and the option text.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kez/format/prefix.h"

namespace kez {

enum class RunMode : uint8_t {
  none,
  restore_new,
  restore_question,
  store_7bit,
  store_8bit,
  store_8bit_old_header,
  store_sjis,
  store_sjis_old_header,
  store_nonkana,
  store_old,
};

constexpr bool is_store(RunMode m) {
  return m >= RunMode::store_7bit;
}
constexpr bool is_restore(RunMode m) {
  return m == RunMode::restore_new || m == RunMode::restore_question;
}

// The seven target systems in their fixed order.
enum class Slot : uint8_t { ms_dos, cpm, os9, unix_os, mac, other, all };
inline constexpr uint8_t slot_count = 7;

// The target text and header code of each slot are format::target_systems, in the same order.
struct SlotInfo {
  std::string_view letter;       // as in messages and the mode banner
  std::string_view banner_text;  // as in the usage text
};
const SlotInfo& slot_info(uint8_t slot);

inline constexpr uint8_t max_path_length = 127;
inline constexpr uint8_t max_tag_length = 31;

struct TargetSlot {
  bool selected = false;
  uint8_t path_length = 0;
  char path[max_path_length + 2] = {};  // NUL-terminated; room for an appended separator
  std::string_view path_text() const { return {path, path_length}; }
};

enum class Escapes : uint8_t { none, off, on };  // none: neither /n nor /e given

struct SwitchSettings {
  RunMode mode = RunMode::none;
  bool to_stdout = false;
  bool stdout_given = false;  // /so itself, as opposed to the automatic setting
  Escapes escapes = Escapes::none;
  bool ignore_line_breaks = false;
  bool generic_bit_fields = false;
  bool keep_on_error = false;
  bool ignore_time_stamp = false;
  bool quick = false;
  bool title_given = false;
  uint16_t title_interval = 0;  // 0: no title lines (1 counts as 50, format::titles_every)
  bool volume_given = false;
  uint16_t volume_lines = 0;
  bool prefix_given = false;
  format::PrefixSet prefix;
  bool tag_given = false;
  uint8_t tag_length = 0;  // with its colon; 1 means the empty tag
  char tag[max_tag_length + 2] = {};
  std::array<TargetSlot, slot_count> slots{};

  std::string_view tag_text() const { return {tag, tag_length}; }
  bool empty_tag() const { return tag_given && tag_length <= 1; }
  uint8_t selected_slot_count() const;
};

// The platform answers the parser needs to normalise a slot path.
class PathProbe {
 public:
  // Whether the drive (a letter) exists.
  virtual bool drive_exists(char /*drive*/) { return false; }
  // Whether path (NUL-terminated, in the caller's settings) names an existing directory.
  virtual bool is_directory(const char* /*path*/) { return false; }
};

enum class ParseStatus : uint8_t { ok, usage, illegal, path_not_found, mv_too_short };

struct ParseResult {
  ParseStatus status;
  std::string_view bad_path;  // for path_not_found: the path as it is shown
};

struct ParseContext {
  char switch_char = '/';
  bool option_text = false;  // /@ is refused in the option text
};

// Parses text (switches only, after optional blanks) into settings.
ParseResult parse_switches(std::string_view text, const ParseContext& context,
                           SwitchSettings& settings, PathProbe& probe);

// Where the switch part of a command line begins: at the first switch character. With "-" as
// the switch character only a "-" that begins a word counts, so names like a-b.txt stay names.
size_t switch_part_start(std::string_view command_line, char switch_char);

// The mode checks made once the command line and the option text are parsed.
enum class CheckStatus : uint8_t { ok, illegal, no_stdin_store };
CheckStatus check_settings(SwitchSettings& settings, bool input_from_stdin);

}  // namespace kez
