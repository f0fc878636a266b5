// ATTRIB, DOS's external command that shows and changes file attributes:
//   ATTRIB [+R|-R] [+A|-A] [+S|-S] [+H|-H] [[drive:][path]filename ...] [/S]
// Without a change it lists the matching files with their attributes; /S goes through the
// subdirectories too. Exit code 0, or 1 when a name matched nothing or a parameter was wrong.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "dos/api/program.h"

namespace dos_attrib {

// What ATTRIB prints, each with the name or parameter it concerns after it.
enum class Message : uint8_t {
  file_not_found,
  path_not_found,
  invalid_parameter,
  invalid_switch,
  access_denied,
};

class Attrib {
 public:
  uint8_t main(const dos::Startup& start);

 private:
  static constexpr uint8_t max_depth = 32;  // a DOS path of 64 bytes holds fewer directories
  static constexpr uint16_t path_capacity = 128;
  static constexpr uint16_t find_record_size = 43;

  bool read_changes(std::string_view token);
  bool attribute_name(std::string_view name);
  // Works on the files of directory (canonical, ending in a separator) that match pattern, and
  // with /S on those of every subdirectory below it. Answers how many matched.
  uint16_t attribute_directory(uint16_t directory_length, std::string_view pattern, bool exact,
                               uint8_t depth);
  void attribute_found(uint16_t directory_length, uint8_t depth);
  void list(uint8_t attributes);
  void report(Message m, std::string_view what);
  void put(std::string_view text);
  void flush();
  uint8_t* find_record(uint8_t depth) { return finds_[depth].data(); }

  std::array<char, 128> tail_{};
  std::array<char, path_capacity> name_{};
  std::array<char, path_capacity> canonical_{};
  // The directory being worked on, then the name of each entry appended to it.
  std::array<char, path_capacity + 16> path_{};
  std::array<std::array<uint8_t, find_record_size>, max_depth> finds_{};
  std::array<char, 160> out_{};
  uint16_t out_length_ = 0;
  uint8_t set_ = 0;
  uint8_t clear_ = 0;
  bool subdirectories_ = false;
  bool failed_ = false;
  bool directory_missing_ = false;  // the first search of a name found no directory
};

}  // namespace dos_attrib

#if !defined(DOS_REAL_MODE)
extern const dos::ProgramInfo attrib_program;
#endif
