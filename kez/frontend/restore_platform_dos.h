// The restore dialogue's platform and the restore input over dos/api, for the program in the
// virtual machine, as the host command and in real mode.
#pragma once
#include <cstdint>

#include "kez/format/restore_reader.h"
#include "kez/frontend/console.h"
#include "kez/frontend/restore_platform.h"

namespace kez {

// The input handle as the restore pipeline reads it.
class DosRestoreInput final : public format::RestoreInput {
 public:
  void attach(uint16_t handle) { handle_ = handle; }
  ReadResult read(uint8_t* destination, uint16_t max) override;
  bool seek(uint32_t offset) override;

 private:
  uint16_t handle_ = 0;
};

// What only the driver knows: its reporter, counters, time zones and the shell.
class RestoreRunHooks {
 public:
  virtual void restore_fatal(Msg /*message*/) {}
  virtual void restore_counted(bool /*volume*/) {}
  virtual Stamp restore_stamp(const format::HeaderFields& fields) {
    return Stamp{fields.date, fields.time};
  }
  virtual bool restore_shell() { return false; }
  virtual void restore_found() {}
  virtual void restore_failed() {}

 protected:
  ~RestoreRunHooks() = default;
};

class DosRestorePlatform final : public RestorePlatform {
 public:
  // Restored data collects in the output buffer of buffers (DOS memory) before it is written.
  DosRestorePlatform(Console& console, RestoreRunHooks& hooks, IoBuffers buffers, uint8_t dos_major,
                     bool stdout_cooked_device)
      : console_(console),
        hooks_(hooks),
        buffers_(buffers),
        dos_major_(dos_major),
        stdout_cooked_device_(stdout_cooked_device) {}

  void console(std::string_view text) override { console_.text(text); }
  void notice(std::string_view text) override { console_.notice(text); }
  void file_context(std::string_view text) override { console_.file_context(text); }
  void output_text(std::string_view text) override { console_.text_to_stdout(text); }
  int read_key() override;
  bool run_shell() override { return hooks_.restore_shell(); }
  void fatal(Msg message) override { hooks_.restore_fatal(message); }
  void count_file() override { hooks_.restore_counted(false); }
  void count_volume() override { hooks_.restore_counted(true); }
  void kez_file_found() override { hooks_.restore_found(); }
  void kez_file_failed() override { hooks_.restore_failed(); }
  Stamp local_stamp(const format::HeaderFields& fields) override {
    return hooks_.restore_stamp(fields);
  }
  uint32_t clock_hundredths() override;

  std::optional<FoundFile> lookup(const char* path) override;
  bool is_device(const char* path) override;
  bool find_first(const char* pattern, FoundFile& found) override;
  bool find_next(FoundFile& found) override;
  dos::Result<uint16_t> open(const char* path, bool for_writing) override;
  dos::Result<uint16_t> create_new(const char* path) override;
  dos::Result<uint16_t> read(uint16_t handle, uint8_t* buffer, uint16_t count) override;
  WriteOutcome write(uint16_t handle, std::span<const uint8_t> bytes) override;
  WriteOutcome flush(uint16_t handle) override;
  dos::Status seek(uint16_t handle, uint32_t offset) override;
  dos::Status truncate(uint16_t handle) override;
  dos::Status set_stamp(uint16_t handle, Stamp stamp) override;
  dos::Status close(uint16_t handle) override;
  dos::Status remove(const char* path) override;
  dos::Status rename(const char* from, const char* to) override;
  std::optional<uint32_t> free_bytes(const char* path) override;

 private:
  bool find(bool first, const char* pattern, uint8_t attributes, FoundFile& found);

  Console& console_;
  RestoreRunHooks& hooks_;
  IoBuffers buffers_;
  uint16_t buffered_handle_ = 0;
  uint16_t buffered_ = 0;
  uint8_t dos_major_;
  bool stdout_cooked_device_;
  uint8_t key_[2] = {};
  uint8_t dta_[64] = {};
  char canonical_[128] = {};
};

}  // namespace kez
