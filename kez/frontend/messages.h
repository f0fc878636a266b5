// The one numbered message table of kez. The number of a message decides what follows it.
#pragma once
#include <cstdint>
#include <string_view>

namespace kez {

enum class Severity : uint8_t {
  notice,                    // show and return; the caller goes on
  next_input,                // show and go on with the next input of the per-file loop
  usage_end,                 // show, put back the Ctrl-Break state, exit code 1
  abnormal_end,              // show, then the abnormal end
  summary_and_abnormal_end,  // show, the summary, then the abnormal end
};

// Numbers as the table holds them; the names say where each is raised.
enum class Msg : uint8_t {
  internal_error = 0,
  illegal_switch = 1,
  usage = 2,
  file_not_found = 3,
  file_open_error = 4,
  input_read_error = 5,
  source_empty = 6,
  filename_error = 7,
  file_creation_error = 8,
  file_write_error = 9,
  too_short_memories = 10,
  restore_stamp_error = 11,
  unacceptable_format = 12,
  crc_error_abort = 13,
  three_errors_abort = 14,
  not_found_tail = 15,
  disk_full = 16,
  quit = 17,
  file_quote = 18,
  memory_allocation_error = 19,
  prefix_exhausted = 20,
  division_over_250 = 21,
  name_not_found_tail = 22,
  no_files_converted = 23,
  compare_read_error = 24,
  mv_too_short = 25,
  is_the_same = 26,
  crc16_error = 27,
  crc32_error = 28,
  standard_handle_error = 29,
  question_needs_console = 30,
  no_console_input = 31,
  no_stdin_store = 32,
  ctrl_z_detected = 33,
  option_filename_too_long = 34,
  option_file_quote = 35,
  option_file_too_long = 36,
  tag_quote = 37,
  option_or_tz_read_error = 38,
  break_restore_failed = 39,
  tz_help = 40,
  tz_file_open_error = 41,
  tz_file_data_error = 42,
  shell_name_too_long = 43,
};

inline constexpr uint8_t message_count = 44;

// What a step ends with: done, a skip of the current input (its notice already written), or
// the message that decides what follows.
class Outcome {
 public:
  enum class Kind : uint8_t { done, skip, failed };
  static constexpr Outcome ok() { return Outcome(Kind::done, Msg::internal_error); }
  static constexpr Outcome skip() { return Outcome(Kind::skip, Msg::internal_error); }
  static constexpr Outcome fail(Msg m) { return Outcome(Kind::failed, m); }
  constexpr bool done() const { return kind_ == Kind::done; }
  constexpr Kind kind() const { return kind_; }
  constexpr Msg message() const { return message_; }

 private:
  constexpr Outcome(Kind k, Msg m) : kind_(k), message_(m) {}
  Kind kind_;
  Msg message_;
};

struct Message {
  std::string_view text;
  Severity severity;
};

// A number outside the table is reported as message 0.
Message message(uint8_t number);
inline Message message(Msg m) {
  return message(static_cast<uint8_t>(m));
}

// Texts written by the same output routine around the reporter.
namespace text {
inline constexpr std::string_view start_banner = "kez file converter for MS-DOS  Ver. 2.03\r\n";
inline constexpr std::string_view skip_notice = "\askip this file.\r\n";
inline constexpr std::string_view quiet_skip_notice = "skip this file.\r\n";
inline constexpr std::string_view already_exist = "' already exist ... ";
inline constexpr std::string_view disk_full_store = "disk full ";
inline constexpr std::string_view bytes_open = "[ ";
inline constexpr std::string_view bytes_close = " bytes ] ... ";
inline constexpr std::string_view abnormal_end = "\r\nkez abnormal end.\a\r\n";
inline constexpr std::string_view summary_head = "\r\n   ";
inline constexpr std::string_view files_stored = " file(s) stored.\r\n";
inline constexpr std::string_view files_slash = " file(s)/ ";
inline constexpr std::string_view volumes_restored = " volume(s) restored.\r\n";
inline constexpr std::string_view aborted_by_user = "   Aborted by the user.\r\n";
inline constexpr std::string_view file_name_open = "\r\nfile '";
inline constexpr std::string_view path_open = "\r\npath '";
inline constexpr std::string_view option_open_error_tail = "' open error.\r\n";
inline constexpr std::string_view stdout_announcement = "Output to the stdout.\r\n";
inline constexpr std::string_view stdin_label = "stdin: ";
inline constexpr std::string_view name_separator = ": ";
inline constexpr std::string_view kez_file_created = "kez file is created.\r\n";
inline constexpr std::string_view crc_checking = "CRC checking";
inline constexpr std::string_view prefix_open = "prefix character '";
inline constexpr std::string_view prefix_middle = "' is ahead of '";
inline constexpr std::string_view prefix_close = "'\r\n";
// The host's notices.
inline constexpr std::string_view short_name_open = "'";
inline constexpr std::string_view short_name_middle = "' is stored under the DOS name '";
inline constexpr std::string_view short_name_close = "'\r\n";
inline constexpr std::string_view volumes_written_open = "   ";
inline constexpr std::string_view volumes_written_middle = " volumes written: ";
inline constexpr std::string_view volumes_written_to = " to ";
inline constexpr std::string_view volumes_written_close = "\r\n";
inline constexpr std::string_view output_deleted = "\r\n   output file is deleted.\r\n\a";
inline constexpr std::string_view output_kept =
    "\r\n   output file is kept because /kp was specified.\r\n";
}  // namespace text

}  // namespace kez
