// The command interpreter as a program: one instance per running interpreter process. The
// resident area comes first, so that it lies within the first 512 bytes of the PSP segment,
// where programs that work on the interpreter look for its code and variables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/api/files.h"
#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "dos/api/structures.h"
#include "dos/shell/batch_text.h"
#include "dos/shell/messages.h"
#include "dos/shell/resident.h"
#include "dos/shell/text.h"

namespace shell {

// Batch block: one DOS memory block per running batch file (CALL nests them), owned by the
// segment the critical-error vector points at, first byte 0 so it is never taken for an
// environment. The full name lies in the first 128 bytes.
namespace batch_block {
inline constexpr uint16_t paragraphs = 0x10;
inline constexpr uint16_t previous = 0x02;  // batch block of the caller (CALL), 0 = none
inline constexpr uint16_t shift = 0x08;     // SHIFT count
inline constexpr uint16_t saved_echo = 0x0A;
inline constexpr uint16_t name = 0x10;
inline constexpr uint16_t name_capacity = 0x50;
inline constexpr uint16_t arguments = 0x60;  // the invocation: name as given and its tail
inline constexpr uint16_t arguments_capacity = 0xA0;
}  // namespace batch_block

// What DIR's switches ask for.
struct DirOptions {
  bool wide, bare, paged, lower, subdirectories;
  bool attributes_given;  // /A: hidden and system entries too
  uint8_t attributes_set, attributes_clear;
  char order[5];  // /O keys in order of weight: N E S D G
  bool order_reverse[5];
  uint8_t order_length;
};

struct DirTotals {
  uint32_t bytes, entries;
};

enum class CopyOutcome : uint8_t { copied, no_source, no_target, disk_full, write_failed };

class Shell {
 public:
  uint8_t main(const dos::Startup& start);

  // Built-in commands (commands.cpp); each gets the text after its name.
  void cmd_echo(std::string_view args);
  void cmd_rem(std::string_view args);
  void cmd_set(std::string_view args);
  void cmd_path(std::string_view args);
  void cmd_prompt(std::string_view args);
  void cmd_if(std::string_view args);
  void cmd_goto(std::string_view args);
  void cmd_call(std::string_view args);
  void cmd_for(std::string_view args);
  void cmd_shift(std::string_view args);
  void cmd_pause(std::string_view args);
  void cmd_cd(std::string_view args);
  void cmd_md(std::string_view args);
  void cmd_rd(std::string_view args);
  void cmd_dir(std::string_view args);
  void cmd_copy(std::string_view args);
  void cmd_del(std::string_view args);
  void cmd_ren(std::string_view args);
  void cmd_type(std::string_view args);
  void cmd_ver(std::string_view args);
  void cmd_vol(std::string_view args);
  void cmd_cls(std::string_view args);
  void cmd_date(std::string_view args);
  void cmd_time(std::string_view args);
  void cmd_exit(std::string_view args);

 private:
  friend struct ShellAccess;

  // ---- resident area and entries ----
  alignas(16) uint8_t area_[0x100 + resident_capacity];
  ResidentMap map_{};
  uint16_t psp_ = 0;
  uint16_t resident_seg_ = 0;
  uint32_t code_linear_ = 0;
  uint16_t code_index_ = 0;  // where the resident code starts in area_
  bool primary_ = false;
  dos::EntrySlot int2e_slot_{}, int22_slot_{}, int23_slot_{}, int24_slot_{}, return_slot_{};
  uint8_t call_stub_[8]{};  // INT 21h / JMP FAR return point: DOS calls made from our own code
  dos::FarPtr saved_int2e_{}, saved_int22_{}, saved_int23_{}, saved_int24_{};
  alignas(2) uint8_t own_stack_[512]{};

  // ---- DOS buffers (in the instance, so far_of works) ----
  uint8_t dta_[128]{};
  uint8_t list_dta_[128]{};  // FOR, DIR, COPY and DEL walk their matches here
  uint8_t input_[132]{};     // 0Ah buffer
  uint8_t chunk_[32]{};      // batch line reads
  uint8_t tail_[130]{};      // exec command tail
  uint8_t fcb1_[37]{}, fcb2_[37]{};
  dos::ExecBlock exec_block_{};
  dos::MediaId media_{};
  char name_[130]{};   // a name handed to DOS
  char name2_[130]{};  // a second name (REN, COPY)
  char path_[130]{};   // a full path found by the command search
  char out_[260]{};    // text on its way to a handle
  uint8_t copy_buffer_[2048]{};
  char temp_name_[2][line_capacity + 14]{};  // pipe files: a directory and a made name
  char copy_target_[130]{};                  // COPY: the target of one file
  char copy_source_full_[130]{};             // COPY: the source's full name

  // ---- DIR ----
  static constexpr uint16_t dir_records_capacity = 1024;  // entries sorted at once
  static constexpr uint16_t dir_records_paragraphs = dir_records_capacity * 22 / 16;
  static constexpr uint8_t dir_walk_depth = 32;  // the deepest a DOS path of 64 bytes goes
  static constexpr uint8_t dir_page_lines = 23;
  uint16_t dir_records_ = 0;  // DOS block of the records a sorted listing keeps
  uint16_t dir_record_index_[dir_records_capacity]{};
  uint16_t dir_record_merge_[dir_records_capacity]{};
  uint8_t dir_walk_[dir_walk_depth][dos::FindRecord::size]{};  // /S: one search per level
  uint8_t dir_compared_[2][dos::FindRecord::size - dos::FindRecord::attribute_offset]{};
  uint8_t dir_column_ = 0;
  const Line* dir_listed_ = nullptr;  // the directory being listed, for /P
  uint8_t dir_lines_ = 0;
  bool dir_switch(std::string_view& rest, DirOptions& o);
  bool parse_attributes(std::string_view value, bool off, DirOptions& o);
  bool parse_order(std::string_view value, bool off, DirOptions& o);
  void list_directory(const Line& dir, std::string_view files, const DirOptions& o, uint8_t depth,
                      DirTotals& totals);
  bool dir_wants(const DirOptions& o);
  void sort_dir_records(uint16_t count, const DirOptions& o);
  void print_dir_entry(const DirOptions& o, std::string_view path, DirTotals& here);
  void print_dir_header(std::string_view dir);
  void print_dir_summary(const DirTotals& t);
  void count_dir_line(const DirOptions& o);

  // ---- interpreter state ----
  Line line_{}, expanded_{}, command_{};
  TextBuffer<160> batch_args_text_{};
  BatchArgs batch_args_{};
  uint16_t batch_args_segment_ = 0;  // batch block the arguments were read from
  bool echo_before_command_ = true;
  bool in_for_ = false;
  bool exit_requested_ = false;
  bool break_seen_ = false;
  bool command_aborted_ = false;
  bool reading_prompt_line_ = false;  // the prompt waits for a line
  char switch_char_ = '/';  // DOS's switch character, as it was at the line's start  // Abort was
                            // the answer to a critical error of our command
  bool single_command_ = false;  // /C
  bool permanent_ = false;       // /P: EXIT does not end it
  uint8_t int2e_depth_ = 0;
  bool nest_next_batch_ = false;  // INT 2Eh run to the end: the batch it starts nests
  uint16_t batch_handle_ = 0;

  // ---- resident variables (they live in area_, where other programs may change them) ----
  uint8_t* at(uint16_t index) { return &area_[code_index_ + index]; }
  uint16_t get16(uint16_t index) { return uint16_t(at(index)[0] | at(index)[1] << 8); }
  void set16(uint16_t index, uint16_t v) {
    at(index)[0] = uint8_t(v);
    at(index)[1] = uint8_t(v >> 8);
  }
  dos::FarPtr resident_far(uint16_t index) const {
    return dos::FarPtr{uint16_t(code_linear_ + index - (uint32_t(resident_seg_) << 4)),
                       resident_seg_};
  }
  bool echo() { return (*at(map_.batch_state) & batch_state_echo) != 0; }
  void set_echo(bool on);
  uint16_t batch_segment() { return get16(map_.batch_segment); }
  uint16_t environment() const;
  uint8_t errorlevel() { return uint8_t(get16(map_.return_code)); }

  // ---- start-up and entries ----
  void build_resident_area();
  void take_environment(uint16_t size);
  void install_vectors();
  void restore_vectors();
  static dos::Next on_int2e(void* self, dos::Regs& r);
  static dos::Next on_int22(void* self, dos::Regs& r);
  static dos::Next on_int23(void* self, dos::Regs& r);
  static dos::Next on_int24(void* self, dos::Regs& r);
  dos::Regs dos_call(dos::Regs r);  // INT 21h from the resident code, on our own stack

  // ---- the command loop ----
  void interactive_loop();
  bool read_line_from_file();
  void show_prompt();
  bool read_batch_line(Line& out);
  bool open_batch_file();
  bool find_label(std::string_view label);
  void run_batch_until(uint16_t stop_segment);
  void run_line(std::string_view line, bool from_batch);
  void run_pipeline(std::string_view line);
  void run_simple(std::string_view command);
  bool create_pipe_file(char* name);
  void run_command(std::string_view command);
  bool run_builtin(std::string_view word, std::string_view rest);
  void run_external(std::string_view word, std::string_view rest, bool call);
  bool search_command(std::string_view word, bool& is_batch);
  bool search_in(std::string_view dir, std::string_view word, bool has_ext, bool& is_batch);
  bool run_builtin_or_external(std::string_view command, bool call);
  void start_batch(std::string_view invocation, bool call);
  void end_batch();
  void load_batch_args();
  void run_for_command(std::string_view command);
  bool check_break();

  // ---- helpers for the commands ----
 public:
  void print(std::string_view s, uint16_t handle = 1);
  void print(Msg m) { print(text(m), handle_of(m)); }
  // A message that names what it is about: "Invalid switch - /X", "File not found - A.TXT".
  void print(Msg m, std::string_view about) {
    print(m);
    print(about, handle_of(m));
    print("\r\n", handle_of(m));
  }
  void print_decimal(uint32_t v, int width = 0, char pad = ' ');
  void newline() { print("\r\n"); }
  const char* to_name(std::string_view s, char* buffer = nullptr);
  bool env_lookup(std::string_view name, Line& out);
  bool env_set(std::string_view name, std::string_view value);
  void env_list();
  uint8_t read_key_answer();
  bool dir_wildcards(std::string_view s) const;
  void print_current_dir(uint8_t drive);
  void expand_prompt(std::string_view prompt);
  CopyOutcome copy_file(const char* from, const char* to, bool append, bool ascii_source,
                        bool add_eof, bool& target_made);
  bool is_batch_running() { return batch_segment() != 0; }
  uint32_t get_batch_position();
  void set_batch_position(uint32_t pos);
  friend class CommandTable;
};

}  // namespace shell
