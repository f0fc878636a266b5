// The restore dialogue: what happens to each kez file the restore pipeline finds. It shows the
// progress line, checks the slot, asks in restore with question, chooses the output (a new
// file, an identical file that is only compared, a numbered alternative, or the partial file
// of a divided file) and carries out the after-actions.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kez/format/id_block.h"
#include "kez/format/restore_pipeline.h"
#include "kez/frontend/restore_naming.h"
#include "kez/frontend/restore_platform.h"
#include "kez/frontend/restore_progress.h"
#include "kez/frontend/switches.h"

namespace kez {

struct RestoreOptions {
  bool question = false;  // restore with question; r or a turn it off for the rest of the run
  bool to_stdout = false;
  bool quick = false;              // /qu
  bool keep_on_error = false;      // /kp
  bool ignore_time_stamp = false;  // /it
  bool shell_available = false;
  bool lower_case_names = false;    // the host writes restored names in lower case
  bool paced_progress = false;      // the progress line is redrawn about ten times a second
  bool collected_progress = false;  // its unpaced writes go out in large pieces (no terminal)
  // Standard output carries only restored bytes; the headings go to standard error.
  bool headings_to_stderr = false;
  // The host's extras: the question names its keys, and the notices tell the lines rebuilt
  // and the volumes a partial file still misses.
  bool host_notices = false;
};

class RestoreDialogue final : public format::RestoreSink {
 public:
  RestoreDialogue(RestorePlatform& platform, const SwitchSettings& settings,
                  const RestoreOptions& options);

  // The input about to be restored, as the heading on standard output names it.
  void set_input_name(std::string_view display_name);
  // Ctrl-Break or a failure that ends the run: the open output gets the delete-or-keep
  // after-action.
  void abandon_output();
  bool question_mode() const { return options_.question; }

  void header_found(const format::KezFileInfo& info) override;
  void header_unacceptable(const format::KezFileInfo& info) override;
  format::BeginAnswer begin(const format::KezFileInfo& info) override;
  void line_done() override;
  void block_ended(uint8_t repaired_lines) override;
  void block_failed() override;
  format::SinkAnswer data(std::span<const uint8_t> bytes) override;
  format::SinkAnswer end() override;
  format::SinkAnswer failure(format::RestoreFailure what,
                             std::span<const format::ErrorLine> error_lines) override;

 private:
  enum class Output : uint8_t { none, standard_output, file, compare };
  // taken: the name could not be created because something holds it (a name the directory
  // search does not show, such as a dangling link on the host): the next name is tried.
  enum class Choice : uint8_t { go_on, skip, stop, taken };
  struct Sameness {
    bool same;
    bool failed;  // reading the existing file failed
  };

  Choice ask();
  Choice choose_output();
  Choice choose_undivided(bool continuing);
  Choice choose_volume();
  Choice numbered_search(bool for_volume, bool continuing);
  // needed in 64 bits: a header's size plus the ID block may pass 4 GiB.
  Choice create_output(const RestoreName& name, uint64_t needed);
  bool find_partial_file();
  Sameness same_as_header(const char* path, const FoundFile& found);
  bool checksums(uint16_t handle, uint32_t size, uint16_t& crc16, uint32_t& crc32);
  format::SinkAnswer compare_run(std::span<const uint8_t> bytes);
  format::SinkAnswer leave_compare_mode(std::span<const uint8_t> bytes);
  bool copy_equal_bytes(uint16_t from, uint16_t to);
  bool starts_with_equal_bytes(uint16_t a, uint16_t b);
  format::SinkAnswer write_output(std::span<const uint8_t> bytes);
  format::SinkAnswer flush();
  format::SinkAnswer written(WriteOutcome outcome);
  enum class Completion : uint8_t { done, checksum_error, failed };
  Completion complete_divided_file();
  void rename_completed();
  format::SinkAnswer delete_or_keep();
  void discard_output();
  dos::Status delete_unless_kept();
  // continuing: the kez file is under way (compare mode left), its progress stays.
  void show_output_name(char mark, const char* path, bool continuing = false);
  void say_is_the_same(const char* path);
  void say_path(const char* path);
  void say(std::string_view text);      // console text, after the progress line's pending writes
  void notice(std::string_view text);   // the same for text a quiet run leaves out
  void heading(std::string_view text);  // the heading of a restore into standard output
  void say_host_notices(bool completed);
  void say_missing_volumes();
  format::SinkAnswer stop(Msg message);
  void reset_file();
  size_t path_of(const RestoreName& name, char* out);

  RestorePlatform& platform_;
  const SwitchSettings& settings_;
  RestoreOptions options_;
  std::array<char, 80> input_name_{};
  size_t input_name_length_ = 0;

  // The kez file.
  format::KezFileInfo info_{};
  Stamp stamp_;
  bool has_stamp_ = false;
  uint8_t slot_ = 0;
  ProgressLine progress_;
  std::array<char, 12> display_name_{};
  size_t display_name_length_ = 0;
  std::string_view directory_;
  RestoreName plain_;

  // The output.
  Output output_ = Output::none;
  uint16_t handle_ = 0;
  std::array<char, 160> path_{};
  RestoreName output_name_;
  bool created_ = false;
  bool partial_ = false;
  bool delete_marked_ = false;
  uint32_t rebuilt_lines_ = 0;
  format::IdBlock id_block_{};
  uint32_t compared_ = 0;  // compare mode: bytes found equal so far
  // The numbered search: numbers in use and those already compared, by bit.
  std::array<uint8_t, 125> used_numbers_{};
  std::array<uint8_t, 125> examined_numbers_{};
  std::array<uint8_t, 13> used_partials_{};

  std::array<char, 160> work_path_{};
  std::array<char, 160> pattern_{};
  std::array<uint8_t, 512> scratch_{};
  std::array<uint8_t, 512> scratch2_{};
  std::array<uint8_t, 1024> buffer_{};  // reads of existing files
};

}  // namespace kez
