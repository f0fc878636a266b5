// What the restore dialogue needs of the system: the console, the question's key, the shell,
// the standard output, files and the run's reporter. The driver supplies it over dos/api; host
// tests supply it over the host's own files.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "dos/api/result.h"
#include "kez/format/header_record.h"
#include "kez/frontend/messages.h"
#include "kez/frontend/time_zone.h"

namespace kez {

// A directory entry as a lookup or a search finds it.
struct FoundFile {
  char name[13] = {};  // name part as the system returns it, NUL-terminated
  uint8_t attributes = 0;
  uint32_t size = 0;
  Stamp stamp;
};

namespace file_attr {
inline constexpr uint8_t read_only = 0x01, hidden = 0x02, system = 0x04, volume = 0x08,
                         directory = 0x10;
}

enum class WriteOutcome : uint8_t { ok, stopped_at_ctrl_z, failed };

class RestorePlatform {
 public:
  // ---- console and run ----
  virtual void console(std::string_view /*text*/) {}
  // Text a quiet run leaves out: the progress line and the notices of success.
  virtual void notice(std::string_view text) { console(text); }
  // Names the kez file being worked on, for the errors of a quiet run.
  virtual void file_context(std::string_view /*text*/) {}
  // Standard output text (the heading of a restore into standard output).
  virtual void output_text(std::string_view /*text*/) {}
  // One key from the terminal (never from standard input), read raw without echo; -1 when the
  // handle cannot be switched to raw mode.
  virtual int read_key() { return -1; }
  // Runs the command interpreter for the shell escape and waits; false when it cannot start.
  virtual bool run_shell() { return false; }
  // Reports a message that ends the run (summary and abnormal end). In the program this does
  // not return; the dialogue stops the pipeline when it does.
  virtual void fatal(Msg /*message*/) {}
  virtual void count_file() {}
  virtual void count_volume() {}
  // A kez file was found; one was found and not restored (for the exit code).
  virtual void kez_file_found() {}
  virtual void kez_file_failed() {}
  // The header's time stamp as a local stamp (time-zone conversion when the header has both
  // a stamp and a zone).
  virtual Stamp local_stamp(const format::HeaderFields& fields) {
    return Stamp{fields.date, fields.time};
  }
  // The time of day in hundredths of a second, which paces the progress line (asked only when
  // the progress line is paced).
  virtual uint32_t clock_hundredths() { return 0; }

  // ---- files; names are NUL-terminated and live in the dialogue's buffers ----
  // Any entry of that name, directories, hidden, system and read-only files included.
  virtual std::optional<FoundFile> lookup(const char* /*path*/) { return std::nullopt; }
  // Whether the name is taken by a character device of the system (CON, NUL, ...).
  virtual bool is_device(const char* /*path*/) { return false; }
  // Entries matching pattern (wildcards ? and *), hidden and system files included.
  virtual bool find_first(const char* /*pattern*/, FoundFile& /*found*/) { return false; }
  virtual bool find_next(FoundFile& /*found*/) { return false; }
  virtual dos::Result<uint16_t> open(const char* /*path*/, bool /*for_writing*/) {
    return dos::Error::file_not_found;
  }
  // Creates a new file; never replaces or follows an existing name.
  virtual dos::Result<uint16_t> create_new(const char* /*path*/) {
    return dos::Error::access_denied;
  }
  virtual dos::Result<uint16_t> read(uint16_t /*handle*/, uint8_t* /*buffer*/, uint16_t /*count*/) {
    return dos::Error::invalid_handle;
  }
  // handle 1 is standard output, where a cooked console can stop at ^Z. Writes may be held
  // in a buffer until flush, which comes before every seek, stamp and close of that handle.
  virtual WriteOutcome write(uint16_t /*handle*/, std::span<const uint8_t> /*bytes*/) {
    return WriteOutcome::failed;
  }
  virtual WriteOutcome flush(uint16_t /*handle*/) { return WriteOutcome::ok; }
  virtual dos::Status seek(uint16_t /*handle*/, uint32_t /*offset*/) {
    return dos::Error::invalid_handle;
  }
  // The file ends at the current position.
  virtual dos::Status truncate(uint16_t /*handle*/) { return dos::Error::invalid_handle; }
  virtual dos::Status set_stamp(uint16_t /*handle*/, Stamp /*stamp*/) {
    return dos::Error::invalid_handle;
  }
  virtual dos::Status close(uint16_t /*handle*/) { return dos::Error::invalid_handle; }
  virtual dos::Status remove(const char* /*path*/) { return dos::Error::file_not_found; }
  virtual dos::Status rename(const char* /*from*/, const char* /*to*/) {
    return dos::Error::file_not_found;
  }
  // Free bytes on the drive of path.
  virtual std::optional<uint32_t> free_bytes(const char* /*path*/) { return std::nullopt; }

 protected:
  ~RestorePlatform() = default;
};

inline constexpr uint16_t standard_output_handle = 1;

}  // namespace kez
