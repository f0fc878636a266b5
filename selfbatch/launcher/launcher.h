// The selfbatch launcher: makes the command interpreter run the script of its own image as a
// batch file served from memory through INT 21h, adds the control keywords and runs the
// embedded programs by name. One instance per running launcher (a script may start another
// selfbatch program); everything it keeps lives here.
#pragma once
#include <cstdint>

#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "selfbatch/launcher/image_layout.h"

namespace selfbatch {

// Where the interpreter is in the script (the takeover of commands depends on it).
enum class HookState : uint8_t { idle = 0, line_read = 1, command_found = 2 };

// Forwarding block: one paragraph of DOS memory through which INT 21h reaches the launcher.
namespace forwarding {
inline constexpr uint8_t marker[6] = {'F', 'E', 'N', 'R', 'O', '!'};
inline constexpr uint16_t jump = 6;              // EAh far entry (active) or EBh 03h (disabled)
inline constexpr uint16_t previous_jump = 0x0B;  // EAh far previous handler
inline constexpr uint16_t previous = 0x0C;       // its far address
}  // namespace forwarding

inline constexpr uint16_t no_handle = 0xFFFF;
inline constexpr uint16_t no_return_code = 0xFFFF;
inline constexpr uint16_t gosub_capacity = 8;
inline constexpr uint16_t command_line_capacity = 126;  // characters before the CR
inline constexpr uint16_t longest_name = 128;  // bytes looked at for the zero that ends a name

// Where the base name of a path starts: behind its last "\", ":" or "/", never the second byte
// of a Shift-JIS character; among its first count bytes, or up to a zero byte.
uint16_t base_name_at(dos::FarPtr path, uint16_t count);

class Launcher {
 public:
  uint8_t main(const dos::Startup& start);

  // ---- start-up and shutdown (startup.cpp) ----
 private:
  void read_header();
  bool keep_memory();
  void build_command_line();
  void unscramble_script();
  static dos::Next after_stack_move(void* self, dos::Regs& r);
  [[noreturn]] void run_and_end();
  uint16_t select_shared_environment();
  uint16_t root_interpreter_environment(uint16_t root);
  void say(const char* text);  // DOS function 09h
  [[noreturn]] void end_with_last_return_code();

  // ---- INT 21h service (service.cpp) ----
  bool install_service();
  void remove_service();
  static dos::Next on_int21(void* self, dos::Regs& r);
  dos::Next serve(dos::Regs& r);
  dos::Next pass(dos::Regs&) { return dos::Next::jump(previous_); }
  static dos::Next answer(dos::Regs& r, uint16_t ax, bool carry);
  bool ends_with_virtual_name(dos::FarPtr name);
  bool starts_with_virtual_stem(dos::FarPtr name);
  dos::Next open_virtual_file(dos::Regs& r);
  dos::Next find_first(dos::Regs& r);
  dos::Next read_virtual_file(dos::Regs& r);
  dos::Next seek_virtual_file(dos::Regs& r);
  dos::Next launcher_service(dos::Regs& r);
  dos::FarPtr found_name_field(uint16_t function, dos::FarPtr record);
  void restore_environment_word();

  // ---- the interpreter's run (interpreter.cpp) ----
  void launch_interpreter();
  void launch_with_exec();
  void launch_with_int2e();
  bool prepare_int2e();
  void undo_int2e();
  void put_back_int2e(uint8_t steps_done);

  // ---- code patterns (patterns.cpp) ----
  bool search(layout::Pattern p, uint16_t segment, uint16_t start, uint16_t& match);
  uint16_t search_or_end(layout::Pattern p, uint16_t segment, uint16_t start);
  [[noreturn]] void pattern_not_found(layout::Pattern p);
  bool search_int2e(layout::Pattern p, uint16_t segment, uint16_t& match);
  void prepare_interpreter(const dos::Regs& request);
  void locate_return_code_word(uint16_t version_ax);
  void clear_echo_bit(uint16_t segment, uint16_t match, uint16_t caller_ss);
  uint32_t batch_position();
  void set_batch_position(uint32_t position);
  uint16_t interpreter_return_code();

  // ---- keywords (keywords.cpp) ----
  struct Entry {
    bool found = false;
    uint8_t action = 0;
    uint16_t name_at = 0;  // image offset of the entry's name
    uint8_t name_length = 0;
    uint32_t image_offset = 0;
  };
  Entry lookup(dos::FarPtr name);
  dos::Next answer_command_search(dos::Regs& r);
  dos::Next take_over_exec(dos::Regs& r);
  void run_keyword(uint8_t action, uint16_t at);
  bool select_label_by_return_code(uint16_t& at);
  void do_gosub(uint16_t at);
  void do_jmp(uint16_t at);
  void do_exit();
  void keyword_error(const char* message);
  bool find_label_at(const uint8_t* label, uint16_t label_capacity, uint32_t& position);
  bool labels_match(uint32_t script_at, const uint8_t* label, uint16_t label_capacity);

  // ---- embedded programs (programs.cpp) ----
  dos::Next run_embedded(dos::Regs& r, uint32_t image_offset);

  // ---- the image in the launcher's own segment ----
  // A script may be longer than 64 KB, so the script area and the embedded images behind it
  // reach beyond the launcher's segment: every access goes through image_address with a 32-bit
  // image offset (1000h paragraphs per unit of the high word, 800h more when the low word is
  // 8000h or above), and copies go in pieces of at most 8000h bytes, which never cross the end of
  // the segment they start in. The image builder starts such an image on the PSP stack (see
  // image_builder.cpp), since the stack at FFFEh would lie in the script.
  dos::FarPtr image_address(uint32_t image_offset) const;
  uint8_t script_byte(uint32_t position) const;
  uint32_t script_image_offset() const { return uint32_t(script_position_) + layout::image_origin; }
  void copy_from_image(uint32_t image_offset, dos::FarPtr to, uint16_t count) const;
  void copy_from_script(uint32_t position, dos::FarPtr to, uint16_t count) const;

  // ---- header values ----
  uint16_t psp_ = 0;
  uint16_t script_position_ = 0;
  uint32_t script_length_ = 0;
  uint8_t scrambled_ = 0;
  uint8_t mode_ = 0;
  uint8_t flags_ = 0;
  uint16_t embedded_size_ = 0;

  // ---- run-time values of the start-up ----
  uint8_t command_line_[command_line_capacity + 6]{};  // count, text, CR (and room to spare)
  uint16_t name_at_ = 4;                               // index of the virtual name in command_line_
  uint16_t name_length_ = 0;
  uint16_t shared_environment_ = 0;
  dos::FarPtr saved_int23_{}, saved_int_f7_{};
  uint8_t bare_iret_[1] = {0xCF};
  uint8_t int23_stub_[5]{};  // EAh far: the saved INT 23h handler
  uint8_t int_f7_stub_[5]{};
  dos::EntrySlot startup_slot_{}, int21_slot_{}, return_slot_{};
  dos::ExecBlock exec_block_{};
  char text_[48]{};  // a message on its way to DOS function 09h

  // ---- INT 21h service variables ----
  dos::FarPtr previous_{};
  uint16_t forwarding_block_ = 0;
  uint16_t virtual_handle_ = no_handle;
  uint32_t read_position_ = 0;
  bool first_search_done_ = false;
  HookState hook_ = HookState::idle;
  uint16_t pending_return_code_ = no_return_code;
  uint16_t interpreter_segment_ = 0;

  // ---- interpreter variables located by the code patterns ----
  bool prepared_ = false;
  bool environment_swapped_ = false;
  dos::FarPtr environment_word_{};
  uint16_t saved_environment_word_ = 0;
  dos::FarPtr batch_segment_variable_{};
  uint16_t batch_position_offset_ = 0;
  uint16_t batch_segment_ = 0xFFFF;
  dos::FarPtr return_code_word_{};

  // ---- INT 2Eh preparation, saved for the undo ----
  uint16_t int2e_segment_ = 0;
  uint16_t frame_at_ = 0, saved_frame_[3]{};
  uint16_t flags_at_ = 0;
  uint8_t saved_flags_byte_ = 0;
  uint16_t batch_at_ = 0, saved_batch_word_ = 0;
  uint16_t stack_at_ = 0, saved_stack_word_ = 0;

  // ---- keywords ----
  uint8_t tail_[128]{};
  uint32_t gosub_stack_[gosub_capacity]{};
  uint16_t gosub_depth_ = 0;
  Entry found_{};
  uint16_t search_function_ = 0;
  dos::FarPtr search_record_{};
  uint8_t default_label_[10] = {'_', 'D', 'E', 'F', 'A', 'U', 'L', 'T', '_', '\r'};
};

}  // namespace selfbatch

#if !defined(DOS_REAL_MODE)
extern const dos::ProgramInfo selfbatch_launcher_program;
#endif
