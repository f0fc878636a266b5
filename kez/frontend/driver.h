// The kez program: start-up, the switch settings, the per-file loop and the three ends.
#pragma once
#include <cstdint>
#include <string_view>

#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "kez/format/store_pipeline.h"
#include "kez/frontend/console.h"
#include "kez/frontend/naming.h"
#include "kez/frontend/option_file.h"
#include "kez/frontend/restore_run.h"
#include "kez/frontend/switches.h"
#include "kez/frontend/text_reader.h"
#include "kez/frontend/time_zone.h"

// The program as the system drive's table names it.
extern const dos::ProgramInfo kez_program;

namespace kez {

inline constexpr std::string_view version_text = "2.03";
// The longest command line kez reads (a command tail, or CMDLINE with the program's name
// first), its terminating zero included.
inline constexpr size_t max_command_line = 1024;

// How the program meets its surroundings. As a DOS program it follows DOS's conventions; the
// host command runs it with those of a Linux command.
struct Conventions {
  // Output only with -so, -lf as the default reader, DOS short names for long host names, the
  // usage on standard output with exit code 0, Ctrl-C at the question as Ctrl-Break, an aborted
  // store removing its kez text, and the host's extra notices.
  bool host = false;
  bool quiet = false;  // no banners, progress line or notices; errors stay
};

// Exit codes of every place.
namespace exit_code {
inline constexpr uint8_t done = 0;
inline constexpr uint8_t usage = 1;
inline constexpr uint8_t file_failed = 2;  // a normal end in which a file failed or none was found
inline constexpr uint8_t abnormal = 255;
}  // namespace exit_code

class Kez : public PathProbe, public format::StoreOutput, public RestoreRunHooks {
 public:
  Kez() = default;
  explicit Kez(Conventions conventions) : conventions_(conventions) {}
  uint8_t main(const dos::Startup& start);

  // PathProbe: slot paths are checked while they are parsed.
  bool drive_exists(char drive) override;
  bool is_directory(const char* path) override;

  // StoreOutput: names, checks and creation of the kez files (nothing with standard output).
  Outcome begin(std::span<const uint32_t> volume_bytes, bool divided) override;
  Outcome write(const uint8_t* bytes, size_t count) override;
  Outcome end_volume(uint16_t v, bool another) override;
  void crc_checking(bool shown) override;

 private:
  // ---- Start-up ----
  void install_break_handler();
  void size_memory();
  void read_environment();
  void parse_command_line();
  // Returns only when the switches parsed: the others are reported and end the run.
  void check_parse(const ParseResult& r);
  void read_option_file();
  void check_standard_handles();
  uint16_t standard_handle_info(uint16_t handle);
  void check_modes();
  void write_mode_banner();
  void choose_prefix();
  void open_time_zone();
  // The option file and the tz file are read as text through text_reader_.
  void start_text(uint16_t handle);
  // What a tz file lookup found; a failed read has been reported.
  std::optional<int32_t> tz_file_offset(TzLookup found);

  // ---- The per-file loop ----
  void run_files();
  void store_input(std::string_view shown_path);
  // Shows the input's name, opens input_path_ as the input and answers its size in bytes.
  uint32_t open_input(std::string_view shown_path);
  void close_input();
  // The host's short name for a name that does not fit eight-plus-three, in store_name_;
  // answers its length (0 when none can be made).
  size_t host_short_name(std::string_view found_name);
  void remember_entry_name(const EntryName& name);
  bool entry_name_used(const EntryName& name) const;
  void name_volumes_written();
  void remove_aborted_store();
  void restore_standard_input();
  bool host() const { return conventions_.host; }
  // Mail quotes and re-wraps text; on the host the reader that does not rely on line breaks
  // is the default, so such text restores without a switch.
  bool line_ends_ignored() const { return settings_.ignore_line_breaks || host(); }
  // The restore direction (restore_driver.cpp).
  void start_restore();
  void restore_input(std::string_view shown_path);
  void restore_fatal(Msg m) override;
  void restore_counted(bool volume) override;
  void restore_found() override { found_kez_file_ = true; }
  void restore_failed() override { file_failed_ = true; }
  Stamp restore_stamp(const format::HeaderFields& fields) override;
  bool restore_shell() override;
  Outcome volume_name(uint16_t v);
  Outcome create_output();
  std::optional<int32_t> store_offset(uint16_t date, uint16_t time);

  // ---- Reporting and the ends ----
  // Shows message m and acts by its class; returns only for notices and next-input messages.
  void report(Msg m);
  [[noreturn]] void fail(Outcome o) { report(o.message()), abnormal_end(); }
  void summary();
  void put_back_break_state();
  [[noreturn]] void abnormal_end();
  [[noreturn]] void usage_end();
  [[noreturn]] void normal_end();
  [[noreturn]] void illegal_switch() { report(Msg::illegal_switch), abnormal_end(); }
  static dos::Next on_ctrl_break(void* self, dos::Regs& r);

  // Looks up NAME= in the environment; copies the value into out (NUL-terminated). Answers
  // the value's length, or -1 when the variable is absent. Longer values are cut at capacity
  // and answered with their full length.
  int environment_value(std::string_view name, char* out, uint16_t capacity);

  // ---- Process state ----
  Conventions conventions_{};
  bool file_failed_ = false;     // an input or kez file was not stored or restored
  bool found_kez_file_ = false;  // a restore run met a kez file
  uint16_t psp_ = 0;
  uint16_t environment_ = 0;
  uint8_t dos_major_ = 0;
  char switch_char_ = '/';
  bool saved_break_state_ = false;
  bool break_state_saved_ = false;
  bool input_from_stdin_ = false;
  bool stdout_cooked_device_ = false;
  bool shell_escape_ = true;
  bool aborted_ = false;
  bool run_mode_known_ = false;
  uint16_t files_done_ = 0;
  uint16_t volumes_done_ = 0;
  IoBuffers buffers_;
  SwitchSettings settings_;
  uint8_t prefix_character_ = ' ';
  dos::EntrySlot break_entry_{};

  // ---- Command line and environment ----
  char command_line_[max_command_line] = {};
  uint16_t command_length_ = 0;
  uint16_t names_length_ = 0;  // the file-name part of the command line
  char option_path_[max_path_length + 1] = {};
  OptionText option_text_;
  char tz_value_[64] = {};
  TzValue tz_{};
  bool tz_file_open_ = false;
  uint16_t tz_handle_ = 0;
  char comspec_[max_path_length + 1] = {};

  // ---- Files ----
  // A file name as typed, NUL-terminated (a host path may be as long as the command line),
  // and its directory part with the name found.
  char pattern_[max_command_line] = {};
  char input_path_[max_command_line + 16] = {};
  uint8_t dta_[64] = {};
  char output_path_[max_path_length + 16] = {};
  char canonical_[128] = {};
  char drive_root_[4] = {};
  uint16_t output_handle_ = 0;
  bool output_open_ = false;
  uint16_t input_handle_ = 0;
  InputStream input_;
  OutputStream output_;
  HandleSource text_source_;
  TextReader text_reader_;
  format::StoreSettings store_settings_;
  format::StoreFile store_file_;
  char store_name_[16] = {};
  uint16_t store_volume_ = 0;  // volume files created for the current input
  bool store_divided_ = false;
  // Header names stored in this run, so that short names of long host names do not collide.
  std::array<EntryName, 64> entry_names_{};
  uint8_t entry_name_count_ = 0;
  format::StorePipeline pipeline_;
  Console console_;
  RestoreRun restore_;
  dos::ExecBlock exec_block_{};
  char shell_tail_[4] = {};
};

}  // namespace kez
