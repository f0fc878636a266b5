// The running QX: its run settings, command line, result buffer and readers, and the contract
// between the dispatcher and a command handler.
//
// A handler is a function  uint16_t handler(Qx& qx, const Call& call)  listed in the command
// table (commands.cpp). When it is called, qx.at() points at the argument text, leading blanks
// already skipped; the text ends at CR (a parenthesised argument ends where its ")" was). The
// handler reads its arguments with the readers below, which move qx.at() on; prints its result
// with put() and friends (result output: PRINTF's capture area, else the result buffer when the
// result variable is active, else the console); prompts and help texts with direct(); and
// returns the result value (the exit code is that value, or 254 above 255). It may instead
// end the run with finish(value) (e.g. 254 on a time-out, 255 for the silent failures),
// report an error with fail(message), or run the rest of the line as a new command with
// dispatch(position) and return what that returns. Every way out restores what QX changed
// (INT 23h, the INT 24h guard, the disk transfer area).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "dos/api/platform.h"
#include "dos/api/program.h"
#include "dos/api/system.h"
#include "qx/messages.h"

namespace qx {

inline constexpr uint8_t cr = 0x0D;
inline constexpr uint16_t line_capacity = 130;   // the tail (126 at most), the CR, spare NULs
inline constexpr uint16_t token_capacity = 130;  // a token never outgrows the line
inline constexpr uint16_t result_capacity = 512;
inline constexpr uint16_t own_capacity = 272;  // an own variable: name, "=" and value
inline constexpr uint16_t format_capacity = 128;
// One argument of PRINTF: the longest text a command prints, plus 255 characters of padding.
inline constexpr uint16_t capture_capacity = result_capacity + 256;
// PRINTF levels that may be active at once (an argument of PRINTF may be PRINTF itself).
inline constexpr uint8_t printf_depth = 2;
inline constexpr uint16_t no_critical_error = 0xFFFF;
inline constexpr uint16_t help_chunk_capacity = 512;
inline constexpr uint16_t help_line_capacity = 256;
inline constexpr uint16_t help_name_capacity = 128;

// Offsets in the image of the embedded-program header.
inline constexpr uint16_t run_flags_offset = 0x105;
inline constexpr uint16_t exit_gate_offset = 0x10B;
inline constexpr uint8_t exit_gate_standalone = 0xCD;  // the INT 21h as stored
inline constexpr uint8_t run_flag_check_int2e = 0x01;
inline constexpr uint8_t run_flag_launcher_service = 0x02;

enum class Target : uint8_t { parent, primary };

// What a handler receives besides the argument text at qx.at().
struct Call {
  uint8_t variant;    // the table entry's variant index
  uint8_t first;      // first character of the argument text, ASCII letters in upper case
  bool no_arguments;  // the argument text is empty
};

// HELP reads its file through these.
struct HelpBuffers {
  std::array<uint8_t, help_chunk_capacity> chunk;
  std::array<uint8_t, help_line_capacity> line;
  std::array<char, help_name_capacity> name;
};

// A handler that the machine class probe (machine.cpp) puts on a vector: it counts its calls
// and passes them on to the vector it replaced.
struct VectorProbe {
  dos::EntrySlot entry;
  dos::FarPtr previous;
  uint16_t hits;
};
inline constexpr uint8_t probe_count = 4;  // three watched vectors and INT 23h

class Qx;
using Handler = uint16_t (*)(Qx& qx, const Call& call);

struct RunSettings {
  const uint8_t* print_after = nullptr;  // -e text, print_after_length bytes
  uint8_t print_after_length = 0;
  Target target = Target::parent;
  bool keep_case = false;              // -w
  const uint8_t* help_file = nullptr;  // -l: the text after the switch letter
  bool one_per_line = false;           // -1
  bool inverted_help = false;          // -u
  bool ignore_ctrl_c = false;          // -i
  bool ctrl_c_installed = false;
  bool direct_console = false;  // after an error: console output through INT 29h
  bool trailing_newline = false;
  char switch_char = 0;     // set at start-up: the DOS switch character
  char path_separator = 0;  // set at start-up: "\\", or "/" when the switch character is "-"
  dos::Version dos_version{};
  bool embedded = false;
  uint8_t run_flags = 0;
};

struct ResultBuffer {
  bool active = false;
  uint16_t length = 0;  // name and "=" included
  std::array<uint8_t, result_capacity> bytes{};
};

// A block found as the target environment: its segment and size in bytes.
struct EnvBlock {
  uint16_t segment;
  uint16_t size;
};

// Where a variable was found: its string, its value and the string after it.
struct VariableAt {
  bool found;
  uint16_t start;
  uint16_t value;
  uint16_t next;
};

// The argument PRINTF is evaluating: all result output lands here meanwhile.
struct Capture {
  std::array<uint8_t, capture_capacity> bytes;
  uint16_t length;
};

// Every member starts as zero, so that the instance takes no room in the real-mode image.
class Qx {
 public:
  uint8_t main(const dos::Startup& start);

  // ---- Argument text ----
  uint8_t* at() { return at_; }
  void set_at(uint8_t* p) { at_ = p; }
  bool at_end() const { return *at_ == cr; }
  // Skips spaces, tabs, commas and full-width spaces; true when the line has ended.
  bool skip_blanks();
  // Reads one token into out (token_capacity bytes, NUL-terminated); true when the line ended
  // right after it. In command-name mode "(" and ")" also end a token.
  bool read_token(char* out, bool command_name = false);
  // Skips blanks and reads hexadecimal digits (digits: at most that many, 0 = no limit). Above
  // 16 bits or max: the value so far with truncate, else "number too large".
  uint16_t read_hex(uint16_t max, uint8_t digits = 0, bool truncate = false);
  // A numeric expression with the maximum max; blanks after it are skipped. An empty argument
  // ends the run with 255, as an unset variable does.
  uint16_t read_number(uint16_t max = 0xFFFF);
  // The two token buffers commands share.
  char* token(uint8_t i) { return tokens_[i].data(); }

  // ---- Output paths ----
  void put(uint8_t c);  // result output
  void put_text(std::string_view s);
  void put_chars(const char* s);  // NUL-terminated
  void put_decimal(uint16_t v);
  void put_hex4(uint16_t v);
  void direct(uint8_t c);  // direct output: always the console
  void direct_text(std::string_view s);
  void direct_line(std::string_view s);  // the text and CR LF
  void console(uint8_t c);               // DOS function 02h, or INT 29h after an error
  // Key echo: shows the key through INT 29h when show, and keeps it in the result buffer when
  // the result variable is active and no print-after text exists.
  void echo_key(uint8_t c, bool show);

  // ---- Ending the run ----
  [[noreturn]] void fail(Message m);
  [[noreturn]] void finish(uint16_t value);
  // Steps 8 to 11 of the start-up from position from: "!", the command name, its arguments,
  // the handler. Answers the handler's result value.
  uint16_t dispatch(uint8_t* from);
  // Runs table entry index with qx.at() right after its name (steps 11 and the handler); resume
  // receives where the line goes on: after the ")" of a parenthesised argument, else at()
  // as it was (PRINTF continues there).
  uint16_t run_entry(uint8_t index, uint8_t*& resume);

  // ---- Environment (the target environment, found anew for every operation) ----
  EnvBlock target_environment();
  // name is name and "=" (name_length bytes); lower-case letters of name are compared in upper
  // case unless keep_case.
  VariableAt find_variable(EnvBlock env, const uint8_t* name, uint16_t name_length, bool keep_case);
  // Writes text (name, "=", value) into the target environment, replacing the variable; an
  // empty value deletes it. A full block: the error report "environment full".
  void write_variable(const uint8_t* text, uint16_t length, bool keep_case);
  // The own-variable write: name_eq (with "=") receives value, whatever the result variable
  // and PRINTF's capture are doing.
  void write_own_variable(std::string_view name_eq, const uint8_t* value, uint16_t length);
  // Copies the value of the variable name_eq (with "=", matched as written) into out (at most
  // capacity - 1 bytes, NUL-terminated). Answers its length, or -1 when it is not set.
  int read_variable(std::string_view name_eq, uint8_t* out, uint16_t capacity);

  // ---- Critical-error guard (disk commands) ----
  void guard_on();
  void guard_off();
  uint16_t critical_error() const { return critical_error_; }
  void clear_critical_error() { critical_error_ = no_critical_error; }

  // ---- State the command families read ----
  RunSettings settings;
  ResultBuffer result;
  uint16_t psp() const { return psp_; }
  // PRINTF: where result output goes while an argument is evaluated (null: not capturing).
  Capture* capture = nullptr;
  uint8_t printf_level = 0;
  std::array<Capture, printf_depth> captures{};
  std::array<std::array<char, format_capacity>, printf_depth> formats{};
  // The machine class probe's handlers (machine.cpp).
  std::array<VectorProbe, probe_count> probes{};
  // Key waits of the keyboard commands: the time-out of KEYWAIT.
  uint16_t timeout_seconds = 0;
  bool timeout_active = false;
  // A disk transfer area of our own, for find first and find next.
  std::array<uint8_t, 43> dta{};
  // The own-variable write builds its text here; commands may use it for the same purpose.
  std::array<uint8_t, own_capacity> own{};
  HelpBuffers help{};
  // The expression reader's pending variable: name and "=", NUL-terminated (empty: none).
  std::array<char, token_capacity> pending{};

 private:
  void start_up(const dos::Startup& start);
  void parse_switches();
  void set_result_name(const uint8_t* name, uint8_t length);
  void install_ctrl_c();
  void restore_vectors();
  void print_title();
  void print_usage();
  void print_command_list();
  void print_short_help();
  uint8_t switch_argument_length(const uint8_t* p, const uint8_t** text);
  static uint8_t* matching_parenthesis(uint8_t* open);
  static dos::Next ignore_ctrl_c(void* self, dos::Regs& r);
  static dos::Next critical_error_handler(void* self, dos::Regs& r);

  uint16_t psp_ = 0;
  uint8_t* at_ = nullptr;
  std::array<uint8_t, line_capacity> line_{};
  std::array<std::array<char, token_capacity>, 2> tokens_{};
  uint16_t critical_error_ = 0;  // no_critical_error from start-up on
  bool guard_installed_ = false;
  bool finishing_ = false;
  dos::FarPtr saved_int23_{};
  dos::FarPtr saved_int24_{};
  dos::FarPtr saved_dta_{};
  dos::EntrySlot ctrl_c_entry_{};
  dos::EntrySlot critical_entry_{};
};

}  // namespace qx
