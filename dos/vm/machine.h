// The virtual DOS machine: memory, control transfer, kernel and processes of one machine.
// Everything mutable lives in a Machine object, so several machines can exist side by side; the
// dos/api primitives reach the machine that is running on the calling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "dos/api/result.h"
#include "dos/vm/memory.h"
#include "dos/vm/program_file.h"

namespace vm {

using dos::Error;
using dos::Regs;

struct DosVersion {
  uint8_t major;
  uint8_t minor;  // 3.22 is {3, 22}: function 30h then answers AX = 1603h
};

struct Settings {
  DosVersion dos_version{5, 0};
  char switch_char = '/';
  bool windows_enhanced = false;         // INT 2Fh AX=1600h reports enhanced mode
  bool break_checking = false;           // initial Ctrl-Break state (3300h)
  uint16_t conventional_start = 0x0300;  // segment of the first memory control block
  uint16_t memory_top = 0xA000;          // first segment beyond conventional memory (640 KiB)
  char system_drive = 'Z';               // the built-in drive that holds the system's programs
  uint16_t root_environment_paragraphs = 0x20;
  // The machine class and its BIOS (dos/vm/bios/bios.h): 0 NEC PC-9800, 1 keyboard BIOS at
  // INT 90h, 2 IBM PC compatible. The model is the identification code of one model of the
  // class (0: the class's default); the video mode is class 2's.
  uint8_t machine_class = 2;
  uint8_t machine_model = 0;
  uint8_t video_mode = 3;
  std::vector<std::string> environment{"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\"};
  // The host command the machine runs in: the name its own diagnostics begin with.
  std::string command_name = "vdos";
};

// How a process ended, the high byte of what function 4Dh reports.
using dos::TerminationKind;

// A program file as exec reads it: its bytes and the full DOS path for the environment trailer.
struct ProgramFileRead {
  Error error = Error::none;
  std::vector<uint8_t> bytes;
  std::string full_path;  // e.g. "Z:\TKT.COM"
};

// What happens to a process's handles when it starts and ends. The file group installs its
// own; the default copies the parent's job file table and closes nothing.
class ProcessFiles {
 public:
  virtual ~ProcessFiles() = default;
  virtual void inherit(class Machine& m, uint16_t parent_psp, uint16_t child_psp);
  virtual void close_all(class Machine& m, uint16_t psp);
  // The root process's standard handles 0 to 4, at boot.
  virtual void setup_root(class Machine& m, uint16_t root_psp);
};

// An INT 21h function (or a native trap) written in C++: r is the caller's register set as it
// reached the handler (CS:IP the trap, SS:SP the caller's stack with the INT frame on it).
using TrapHandler = std::function<dos::Next(Regs& r)>;

struct RunResult {
  Error error = Error::none;  // exec refused the program (file not found, not enough memory...)
  uint8_t code = 0;
  TerminationKind kind = TerminationKind::normal;
};

class Kernel;
class Executor;
class Bios;

class Machine {
 public:
  explicit Machine(Settings settings = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory& memory() { return *memory_; }
  const Memory& memory() const { return *memory_; }
  const Settings& settings() const { return settings_; }

  // ---- Programs and the system drive ----

  // Native programs are named by their program files' entry traps.
  void add_program(const dos::ProgramInfo& info);
  const dos::ProgramInfo* find_program(std::string_view name) const;
  // Files of the system drive, by name ("TKT.COM"); names are matched without regard to case.
  void add_system_file(std::string_view name, std::vector<uint8_t> bytes);
  const std::vector<uint8_t>* system_file(std::string_view name) const;
  std::vector<std::string> system_file_names() const;  // as stored: upper case
  // Registers the program and puts its program file on the system drive.
  void install_program(const dos::ProgramInfo& info, std::string_view file_name,
                       const ProgramFileOptions& options = {});

  // The one function through which exec reads a program file. Until drives exist it reads
  // the system drive ("Z:\NAME.COM", "Z:NAME.COM", or a bare "NAME.COM"); the file system
  // installs a reader of its own with set_program_file_reader.
  ProgramFileRead read_program_file(std::string_view dos_path);
  using ProgramFileReader = std::function<ProgramFileRead(Machine&, std::string_view)>;
  void set_program_file_reader(ProgramFileReader reader) {
    program_file_reader_ = std::move(reader);
  }
  ProgramFileRead read_system_drive_file(std::string_view dos_path) const;

  // A host command may let exec start host programs (the converter's shell escape on the host):
  // the runner sees every exec first and answers the program's exit code when it ran one itself.
  using HostProgramRunner =
      std::function<std::optional<uint8_t>(std::string_view path, std::string_view tail)>;
  void set_host_program_runner(HostProgramRunner runner) {
    host_program_runner_ = std::move(runner);
  }

  // ---- Running from the host ----

  // Runs a program as a child of the root process with a command tail (text without count
  // and CR, e.g. " A B"), and returns how it ended.
  RunResult run(std::string_view path, std::string_view tail = {});
  // Runs a program as the primary command interpreter: it becomes the root process (its PSP
  // names itself as parent) and the stand-in root's blocks pass to DOS (owner 0008h), so
  // that a walk of the chain finds the program as the primary interpreter. When it ends, the
  // stand-in is the root again.
  RunResult run_primary(std::string_view path, std::string_view tail = {});

  // Where the machine's diagnostics (fault messages) go; stderr unless a test captures them.
  void set_diagnostic_sink(std::function<void(std::string_view)> sink) {
    diagnostics_ = std::move(sink);
  }
  void diagnostic(std::string_view text);

  // ---- Processes ----

  uint16_t root_psp() const { return root_psp_; }
  uint16_t current_psp() const { return current_psp_; }
  void set_current_psp(uint16_t psp) { current_psp_ = psp; }
  FarPtr dta() const { return dta_; }
  void set_dta(FarPtr dta) { dta_ = dta; }
  uint16_t return_code() const { return return_code_; }  // AH kind, AL code, as 4Dh reports
  // The job file table of a process: far address at PSP:34h, size at PSP:32h.
  FarPtr job_file_table(uint16_t psp) const;
  uint16_t job_file_table_size(uint16_t psp) const;
  ProcessFiles& process_files() { return *process_files_; }
  // Whether drive n (1 = A) exists; until drives are mounted only the system drive does.
  bool drive_exists(uint8_t drive) const;
  void set_drive_checker(std::function<bool(uint8_t)> exists) {
    drive_checker_ = std::move(exists);
  }
  void set_process_files(std::unique_ptr<ProcessFiles> files) { process_files_ = std::move(files); }

  // Loads and executes a program as a child of the current process (function 4B00h). Returns
  // when the child has ended. tail is count byte, text, CR; environment 0 means the parent's.
  dos::Status exec(std::string_view path, uint16_t environment, FarPtr tail, FarPtr fcb1,
                   FarPtr fcb2, const Regs& caller);
  // Ends the current process (4Ch, 00h, INT 20h, Ctrl-Break, critical-error abort): releases its
  // memory, restores INT 22h/23h/24h and unwinds to the exec that started it.
  [[noreturn]] void terminate(uint8_t code, TerminationKind kind);
  // Ends the current process but keeps paragraphs of its PSP block and its other blocks
  // (function 31h): its handlers stay in memory.
  [[noreturn]] void terminate_resident(uint8_t code, uint16_t paragraphs);
  // Ends the current process with the machine's fault message; the host goes on.
  [[noreturn]] void fault(std::string_view what);

  // ---- Interrupts and traps ----

  // INT n from native code, through the vector table, on the stack of the running native code.
  void interrupt(uint8_t n, Regs& r);
  // A trap in the DOS code area that calls handler; returns its address.
  FarPtr add_kernel_trap(TrapHandler handler);
  // Points vector n at a new kernel trap calling handler.
  void install_kernel_interrupt(uint8_t n, TrapHandler handler);
  FarPtr get_vector(uint8_t n) const { return memory_->read_far(FarPtr{uint16_t(n * 4), 0}); }
  void set_vector(uint8_t n, FarPtr v) { memory_->write_far(FarPtr{uint16_t(n * 4), 0}, v); }

  // ---- DOS data ----

  // Space in the DOS data area, below conventional memory (for tables of the kernel groups).
  FarPtr allocate_dos_data(uint16_t bytes);
  FarPtr list_of_lists() const { return list_of_lists_; }
  uint16_t first_mcb() const { return settings_.conventional_start; }

  // Live DOS settings that programs may change.
  char switch_char() const { return switch_char_; }
  void set_switch_char(char c) { switch_char_ = c; }
  bool break_checking() const { return break_checking_; }
  void set_break_checking(bool on) { break_checking_ = on; }

  Kernel& kernel() { return *kernel_; }
  Executor& executor() { return *executor_; }
  Bios& bios() { return *bios_; }

  // The machine running on this thread (the one the dos/api primitives act on), or null.
  static Machine* running();

 private:
  void boot();
  void create_root_process();
  RunResult run_from_root(std::string_view path, std::string_view tail);
  [[noreturn]] void end_current_process(uint8_t code, TerminationKind kind, bool keep_memory);
  void become_root(uint16_t psp);
  void restore_stand_in_root();

  Settings settings_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<Kernel> kernel_;
  std::unique_ptr<Executor> executor_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<ProcessFiles> process_files_;
  std::map<std::string, const dos::ProgramInfo*, std::less<>> programs_;
  std::map<std::string, std::vector<uint8_t>, std::less<>> system_files_;
  ProgramFileReader program_file_reader_;
  HostProgramRunner host_program_runner_;
  std::function<bool(uint8_t)> drive_checker_;
  std::function<void(std::string_view)> diagnostics_;

  uint16_t root_psp_ = 0;
  uint16_t stand_in_root_ = 0;
  bool primary_pending_ = false;  // the next exec from the stand-in root starts a primary
  uint16_t current_psp_ = 0;
  FarPtr dta_{0x80, 0};
  uint16_t return_code_ = 0;
  char switch_char_;
  bool break_checking_;
  FarPtr list_of_lists_{};
  uint32_t dos_data_next_ = 0;  // linear address of the next free byte of the DOS data area
  int exec_depth_ = 0;          // execs running on the host stack
};

}  // namespace vm
