// The driver's restore direction: the per-input call of the restore pipeline, and what the
// restore dialogue asks of the driver (its reporter, counters, time zones and the shell).
#include <algorithm>

#include "dos/api/files.h"
#include "dos/api/process.h"
#include "dos/api/system.h"
#include "kez/frontend/driver.h"
#include "kez/frontend/restore_stamp.h"
#include "kez/frontend/text.h"

namespace kez {

void Kez::start_restore() {
  RestoreOptions options;
  options.question = settings_.mode == RunMode::restore_question;
  options.to_stdout = settings_.to_stdout;
  options.quick = settings_.quick;
  options.keep_on_error = settings_.keep_on_error;
  options.ignore_time_stamp = settings_.ignore_time_stamp;
  options.lower_case_names = host();
  // On the host standard output carries the restored bytes alone; headings go with the messages.
  options.headings_to_stderr = host();
  options.host_notices = host();
  // Under host rules a console on standard error is the host's terminal, where redrawing the
  // progress line for every line and block costs more than the restore itself; the virtual
  // machine's console and real DOS get every redraw.
  if (host()) {
    uint16_t err = standard_handle_info(dos::stderr_handle);
    options.paced_progress =
        (err & dos::device_info::is_device) && (err & dos::device_info::is_stdout);
    // Anywhere else (a file, a pipe, the null device) nobody watches the line being drawn.
    options.collected_progress = !options.paced_progress;
  }
  // The shell escape needs the whole memory request, DOS 3 or later, the question, files as
  // output, the console as standard input and COMSPEC.
  bool shell = shell_escape_ && dos_major_ >= 3 && options.question && !options.to_stdout;
  if (shell) {
    uint16_t in = standard_handle_info(dos::stdin_handle);
    shell = (in & dos::device_info::is_device) && (in & dos::device_info::is_stdin);
  }
  if (shell) {
    int n = environment_value("COMSPEC", comspec_, sizeof comspec_);
    if (n > int(max_path_length)) report(Msg::shell_name_too_long);
    shell = n > 0;
  }
  options.shell_available = shell;
  restore_.start(console_, *this, buffers_, settings_, options, dos_major_, stdout_cooked_device_);
}

void Kez::restore_input(std::string_view shown_path) {
  if (open_input(shown_path) == 0) {
    report(Msg::source_empty);
    file_failed_ = true;
  } else {
    console_.context("\r\n");
    if (restore_.restore(input_handle_, shown_path, line_ends_ignored()) ==
        format::RestoreEnd::read_error)
      restore_fatal(Msg::input_read_error);
  }
  close_input();
}

void Kez::restore_standard_input() {
  console_.context_name({});
  console_.context(text::stdin_label);
  console_.context("\r\n");
  if (restore_.restore(dos::stdin_handle, {}, line_ends_ignored()) ==
      format::RestoreEnd::read_error)
    restore_fatal(Msg::input_read_error);
}

void Kez::restore_fatal(Msg m) {
  // The output of the kez file being restored is closed first, as after any failure.
  if (m == Msg::input_read_error) restore_.abandon_output();
  report(m);
}

void Kez::restore_counted(bool volume) {
  if (volume) {
    ++volumes_done_;
  } else {
    ++files_done_;
  }
}

// The header's stamp in the local time of this machine: the tz file first, then TZ; without
// either the stamp stays as it was stored.
Stamp Kez::restore_stamp(const format::HeaderFields& fields) {
  const Stamp stored{fields.date, fields.time};
  std::optional<BrokenTime> universal = header_universal_time(fields);
  if (!universal) return stored;
  if (tz_file_open_) {
    start_text(tz_handle_);
    std::optional<int32_t> offset = tz_file_offset(find_restore_offset(text_reader_, *universal));
    if (offset) return local_stamp_of(*universal, *offset);
  }
  if (tz_.status == TzStatus::offset) return local_stamp_of(*universal, tz_.offset);
  return stored;
}

// The shell runs with the Ctrl-Break state the user had, and kez takes checking back after.
bool Kez::restore_shell() {
  put_back_break_state();
  shell_tail_[0] = 0;
  shell_tail_[1] = '\r';
  dos::Status ran = dos::exec(dos::far_of(comspec_), dos::far_of(shell_tail_), 0, exec_block_);
  saved_break_state_ = dos::break_checking();
  dos::set_break_checking(true);
  return ran.ok();
}

}  // namespace kez
