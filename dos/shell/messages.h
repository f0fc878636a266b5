// Every text the interpreter shows, in one table.
#pragma once
#include <cstdint>
#include <string_view>

namespace shell {

enum class Msg : uint8_t {
  bad_command,
  file_not_found,
  label_not_found,
  syntax_error,
  invalid_directory,
  cannot_make_directory,
  cannot_remove_directory,
  invalid_drive,
  out_of_environment,
  batch_missing,
  terminate_batch,
  press_any_key,
  duplicate_or_missing,
  copy_onto_itself,
  files_copied,
  access_denied,
  echo_is_on,
  echo_is_off,
  for_nested,
  parameter_missing,
  no_path,
  insufficient_memory,
  all_files_deleted,
  abort_retry_fail,
  volume_label,
  volume_no_label,
  directory_of,
  files_summary,
  bytes_free,
  current_date,
  new_date,
  current_time,
  new_time,
  version,
  file_creation_error,
  content_lost,
  too_many_parameters,
  insufficient_disk_space,
  invalid_switch,
  file_not_found_named,
  total_files_listed,
  invalid_parameter,
  count
};

// Where a message goes: errors to the standard error handle, as COMMAND.COM writes them, so
// that a redirected command's file holds only what the command itself printed; answers,
// listings and questions to standard output.
enum class Stream : uint8_t { output = 1, error = 2 };

struct MessageText {
  std::string_view text;
  Stream stream;
};

inline constexpr MessageText message_texts[] = {
    {"Bad command or file name\r\n", Stream::error},
    {"File not found\r\n", Stream::error},
    {"Label not found\r\n", Stream::error},
    {"Syntax error\r\n", Stream::error},
    {"Invalid directory\r\n", Stream::error},
    {"Unable to create directory\r\n", Stream::error},
    {"Invalid path, not directory,\r\nor directory not empty\r\n", Stream::error},
    {"Invalid drive specification\r\n", Stream::error},
    {"Out of environment space\r\n", Stream::error},
    {"Batch file missing\r\n", Stream::error},
    {"Terminate batch job (Y/N)? ", Stream::output},
    {"Press any key to continue . . .", Stream::output},
    {"Duplicate file name or file not found\r\n", Stream::error},
    {"File cannot be copied onto itself\r\n", Stream::error},
    {" file(s) copied\r\n", Stream::output},
    {"Access denied\r\n", Stream::error},
    {"ECHO is on\r\n", Stream::output},
    {"ECHO is off\r\n", Stream::output},
    {"FOR cannot be nested\r\n", Stream::error},
    {"Required parameter missing\r\n", Stream::error},
    {"No Path\r\n", Stream::output},
    {"Insufficient memory\r\n", Stream::error},
    {"All files in directory will be deleted!\r\nAre you sure (Y/N)?", Stream::output},
    {"Abort, Retry, Fail?", Stream::error},
    {" Volume in drive ", Stream::output},
    {" has no label\r\n", Stream::output},
    {" Directory of ", Stream::output},
    {" file(s) ", Stream::output},
    {" bytes free\r\n", Stream::output},
    {"Current date is ", Stream::output},
    {"Enter new date (mm-dd-yy): ", Stream::output},
    {"Current time is ", Stream::output},
    {"Enter new time: ", Stream::output},
    {"MS-DOS Version ", Stream::output},
    {"File creation error\r\n", Stream::error},
    {"Content of destination lost before copy\r\n", Stream::error},
    {"Too many parameters\r\n", Stream::error},
    {"Insufficient disk space\r\n", Stream::error},
    {"Invalid switch - ", Stream::error},  // the switch and CR LF follow
    {"File not found - ", Stream::error},  // the name and CR LF follow
    {"Total files listed:\r\n", Stream::output},
    {"Invalid parameter - ", Stream::error},  // the parameter and CR LF follow
};
static_assert(sizeof(message_texts) / sizeof(message_texts[0]) == size_t(Msg::count));

constexpr std::string_view text(Msg m) {
  return message_texts[uint8_t(m)].text;
}
constexpr uint16_t handle_of(Msg m) {
  return uint16_t(message_texts[uint8_t(m)].stream);
}

// Critical errors by the low byte of DI, as INT 24h reports them.
inline constexpr std::string_view critical_error_texts[] = {
    "Write protect error", "Invalid unit",         "Not ready",   "Invalid command",
    "Data error",          "Invalid request",      "Seek error",  "Invalid media type",
    "Sector not found",    "Printer out of paper", "Write fault", "Read fault",
    "General failure",
};

}  // namespace shell
