// The machine's input and output: drives, the system file table behind every process's job file
// table, the character devices (CON, NUL, AUX, PRN), the console with its keyboard, and the
// clock. One DosIo per machine, installed by the files group at boot as the machine's
// ProcessFiles; tests and vdos configure it through dos_io(machine).
#pragma once
#include <array>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/vm/fs/file_system.h"
#include "dos/vm/kernel/clock.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/line_input.h"
#include "dos/vm/machine.h"

namespace vm {

using dos::Result;
using dos::Status;

enum class Device : uint8_t { none, con, nul, aux, prn, clock };

// One entry of the system file table: an open file or device, shared by the handles duplicated
// from it and by the child processes that inherited it.
struct OpenFile {
  uint16_t references = 0;
  Device device = Device::none;
  std::shared_ptr<fs::File> file;
  uint8_t drive = 0;  // 0 = A
  uint8_t mode = 0;   // the open mode byte: access, sharing, no-inherit
  uint32_t position = 0;
  uint16_t info = 0;  // the device information word of 4400h
  std::string name;
  // Created or written, and no time set since: at its close the file gets the clock's time.
  bool stamp_time = false;
  bool in_use() const { return references != 0; }
  bool is_device() const { return device != Device::none; }
};

namespace open_access {
inline constexpr uint8_t mask = 0x07;
inline constexpr uint8_t read = 0, write = 1, read_write = 2;
inline constexpr uint8_t no_inherit = 0x80;
}  // namespace open_access

namespace info_bits {
inline constexpr uint16_t console_in = 0x0001, console_out = 0x0002, nul = 0x0004;
inline constexpr uint16_t clock = 0x0008, fast_output = 0x0010, raw = 0x0020;
inline constexpr uint16_t not_eof = 0x0040, device = 0x0080;
inline constexpr uint16_t file_not_written = 0x0040, file_drive_mask = 0x003F;
}  // namespace info_bits

class DosIo : public ProcessFiles {
 public:
  static constexpr size_t system_file_table_size = 40;  // FILES=40

  explicit DosIo(Machine& m);
  ~DosIo() override;

  // ---- Drives (0 = A) ----
  void mount(char letter, std::unique_ptr<fs::FileSystem> fs);
  void unmount(char letter);
  fs::FileSystem* drive(uint8_t index) const;
  // Every name goes to this file system with host rules; drive letters are not used.
  void use_host_rules(std::unique_ptr<fs::FileSystem> host);
  bool host_rules() const { return host_ != nullptr; }
  uint8_t current_drive() const { return current_drive_; }
  void set_current_drive(uint8_t index) { current_drive_ = index; }
  static constexpr uint8_t drive_letters = 26;  // LASTDRIVE=Z

  // Which file system a program's name goes to: its drive and the name without the prefix.
  struct Route {
    fs::FileSystem* fs = nullptr;
    uint8_t drive = 0;
    std::string rest;
  };
  Result<Route> route(std::string_view name) const;
  // The drive of a 1-based drive number (0 = current) as functions 36h and 47h take it.
  Result<uint8_t> drive_of_number(uint8_t number) const;

  // ---- Handles of the current process ----
  OpenFile* open_file(uint16_t handle);
  int sft_index(uint16_t handle) const;
  Result<uint16_t> add_handle(OpenFile entry);
  Status close_handle(uint16_t handle);
  Result<uint16_t> duplicate(uint16_t handle);
  Status force_duplicate(uint16_t handle, uint16_t target);
  OpenFile& sft(size_t index) { return table_[index]; }

  void inherit(Machine& m, uint16_t parent_psp, uint16_t child_psp) override;
  void close_all(Machine& m, uint16_t psp) override;
  void setup_root(Machine& m, uint16_t root_psp) override;

  // ---- Reading and writing, files and devices alike ----
  Result<uint16_t> read(OpenFile& f, FarPtr buffer, uint16_t count);
  Result<uint16_t> write(OpenFile& f, FarPtr buffer, uint16_t count);
  static uint16_t device_info(Device d);
  // A DOS device named by a program (CON, NUL, ...), or nullopt.
  static std::optional<Device> device_named(std::string_view name);

  // ---- Console and keyboard ----
  void set_console_output(std::unique_ptr<ConsoleOutput> out) { console_ = std::move(out); }
  ConsoleOutput& console_output() { return *console_; }
  void set_keys(std::unique_ptr<KeySource> keys) {
    keys_ = std::move(keys);
    keys_->attach_clock(clock_.get());
  }
  KeySource& keys() { return *keys_; }
  // Key through the keyboard BIOS of the machine's class (INT 16h, 18h or 90h), as DOS calls it.
  uint16_t bios_read_key();
  std::optional<uint16_t> bios_peek_key();
  // A key as the DOS console gives it: an extended key is 00h, then its scan code.
  uint8_t console_key();
  bool console_key_ready();
  void flush_keys();
  // Bytes from standard input and to standard output (handles 0 and 1), as the console
  // functions use them: redirected handles reach their files.
  uint8_t read_standard();
  bool standard_input_ready();
  void write_standard(std::string_view bytes);
  // A line typed at the keyboard with DOS's editing (line_input.h); at most capacity bytes
  // before the CR.
  std::string read_line(Regs& caller, uint8_t capacity);

  // ---- Ctrl-Break ----
  // Safe to call from a signal handler (Ctrl-C on the host).
  void inject_break() {
    if (!keys_->break_key()) break_pending_ = 1;
  }
  // Runs INT 23h for a waiting break (an injected one, or Ctrl-C first in the keyboard buffer).
  void check_break(Regs& caller);
  // The break of a Ctrl-C that a console read has just taken from the keyboard.
  void take_break(Regs& caller);

  // ---- Clock ----
  void set_clock(std::unique_ptr<Clock> clock) {
    clock_ = std::move(clock);
    keys_->attach_clock(clock_.get());
  }
  Clock& clock() { return *clock_; }
  bool take_midnight(int64_t now);

  // ---- Critical errors ----
  static bool is_critical(Error e) {
    return e >= Error::write_protected && e <= Error::general_failure;
  }
  // Asks the INT 24h handler about e; true means retry. Fail gives false; abort ends the
  // process.
  bool critical_error(uint8_t drive, bool writing, Error e);
  // Runs op until it succeeds, fails with an ordinary error, or INT 24h answers fail.
  template <class Op>
  auto guarded(uint8_t drive, bool writing, Op op) -> decltype(op()) {
    for (;;) {
      auto result = op();
      if (!is_critical(result.error())) return result;
      if (!critical_error(drive, writing, result.error())) return Error::fail_on_int24;
    }
  }

 private:
  FarPtr jft(uint16_t psp) const;
  Status release(uint8_t index);
  Result<uint16_t> read_bytes(OpenFile& f, std::span<uint8_t> out);
  Result<uint16_t> write_bytes(OpenFile& f, std::span<const uint8_t> in);

  Machine& m_;
  std::array<std::unique_ptr<fs::FileSystem>, drive_letters> drives_{};
  std::unique_ptr<fs::FileSystem> host_;
  uint8_t current_drive_ = 2;
  std::array<OpenFile, system_file_table_size> table_{};
  std::unique_ptr<ConsoleOutput> console_;
  std::unique_ptr<KeySource> keys_;
  std::unique_ptr<Clock> clock_;
  std::string console_line_;
  LineInput line_input_;
  std::optional<uint8_t> pending_scan_;  // the second byte of an extended key  // what a cooked
                                         // read of CON has typed and not yet delivered
  volatile std::sig_atomic_t break_pending_ = 0;  // set from a signal handler too
  int64_t last_clock_day_ = -1;
  FarPtr block_device_header_{};
};

DosIo& dos_io(Machine& m);

// Answers of the input and output groups: a name a program passes (ASCIZ, at most 128 bytes),
// a status (carry and AX), a value in AX.
std::string name_at(Machine& m, uint16_t seg, uint16_t off);
void answer(Regs& r, Status s);
void answer_ax(Regs& r, Result<uint16_t> value);

// The clock's time as a file's DOS time (devices report the present moment).
fs::FileTime dos_time_of_clock(int64_t micros);

}  // namespace vm
