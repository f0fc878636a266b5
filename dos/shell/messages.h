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
  count
};

inline constexpr std::string_view message_texts[] = {
    "Bad command or file name\r\n",
    "File not found\r\n",
    "Label not found\r\n",
    "Syntax error\r\n",
    "Invalid directory\r\n",
    "Unable to create directory\r\n",
    "Invalid path, not directory,\r\nor directory not empty\r\n",
    "Invalid drive specification\r\n",
    "Out of environment space\r\n",
    "Batch file missing\r\n",
    "Terminate batch job (Y/N)? ",
    "Press any key to continue . . .",
    "Duplicate file name or file not found\r\n",
    "File cannot be copied onto itself\r\n",
    " file(s) copied\r\n",
    "Access denied\r\n",
    "ECHO is on\r\n",
    "ECHO is off\r\n",
    "FOR cannot be nested\r\n",
    "Required parameter missing\r\n",
    "No Path\r\n",
    "Insufficient memory\r\n",
    "All files in directory will be deleted!\r\nAre you sure (Y/N)?",
    "Abort, Retry, Fail?",
    " Volume in drive ",
    " has no label\r\n",
    " Directory of ",
    " file(s) ",
    " bytes free\r\n",
    "Current date is ",
    "Enter new date (mm-dd-yy): ",
    "Current time is ",
    "Enter new time: ",
    "MS-DOS Version ",
    "File creation error\r\n",
    "Content of destination lost before copy\r\n",
    "Too many parameters\r\n",
};
static_assert(sizeof(message_texts) / sizeof(message_texts[0]) == size_t(Msg::count));

constexpr std::string_view text(Msg m) {
  return message_texts[uint8_t(m)];
}

// Critical errors by the low byte of DI, as INT 24h reports them.
inline constexpr std::string_view critical_error_texts[] = {
    "Write protect error", "Invalid unit",         "Not ready",   "Invalid command",
    "Data error",          "Invalid request",      "Seek error",  "Invalid media type",
    "Sector not found",    "Printer out of paper", "Write fault", "Read fault",
    "General failure",
};

}  // namespace shell
