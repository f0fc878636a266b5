// An open file on the host (a file descriptor), shared by DriveFs and HostFs. A drive hands its
// files its state, so a fault injected after the open, a quota or a full disk reaches the
// writes of files already open.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "dos/vm/fs/file_system.h"

namespace vm::fs {

// What a drive can be made to answer. Each but disk_full is a critical error of its own code
// (INT 24h DI: write-protected 0, invalid unit 1, not ready 2); a full disk is no critical error
// in DOS, its writes just come up short.
enum class Fault : uint8_t { none, not_ready, write_protected, disk_full, invalid_unit };

struct DriveState {
  Fault fault = Fault::none;
  bool read_only = false;
  std::optional<uint64_t> quota;  // bytes the drive may hold; none = the host's free space
  uint64_t used = 0;              // bytes in the drive's files, kept while a quota applies
  uint64_t generation = 0;        // counts the changes made through the machine (kept files)
  // Free bytes for growing files; no limit when neither a quota nor a full disk applies.
  std::optional<uint64_t> free_bytes() const;
  // The error every access meets (not ready, invalid unit), or none.
  Status usable() const;
  // The error a change to the disk meets: the access errors, a write-protected disk (a critical
  // error), a read-only mount (access denied, as a read-only medium answers).
  Status writable() const;
};

// Host time (seconds) as DOS time in local time, in 2-second steps; before 1980 is 1980-01-01.
FileTime dos_time_of(std::time_t t);
std::time_t host_time_of(FileTime when);

class HostFile : public File {
 public:
  // Takes fd over. drive may be null (HostFs: no faults, no quota).
  HostFile(int fd, std::shared_ptr<DriveState> drive, bool character_device);
  ~HostFile() override;

  Result<uint32_t> read(uint32_t position, std::span<uint8_t> out) override;
  Result<uint32_t> write(uint32_t position, std::span<const uint8_t> in) override;
  Status resize(uint32_t size) override;
  uint32_t size() const override;
  FileTime time() const override;
  Status set_time(FileTime when) override;
  bool is_character_device() const override { return character_device_; }
  std::optional<FileIdentity> identity() const override;
  Status flush() override;
  Status close() override;

  // Reads ahead and holds sequential writes back, for a regular file that this open alone
  // changes (HostFs: no drive state, no other open of the file). Programs read and write in
  // small pieces (TKT: 1024 bytes a call), so each piece is no longer a system call.
  void start_buffering();
  // Another open of the same host file appeared: what is held back goes to the host and every
  // call goes there from now on, so each open sees the others' writes.
  void stop_buffering();
  bool is_file(dev_t device, ino_t inode) const;

 private:
  // One run of bytes of the file, [start, start + length), in a buffer of buffer_capacity
  // allocated at its first use.
  struct Span {
    uint32_t start = 0;
    size_t length = 0;
    std::vector<uint8_t> bytes;
    uint64_t end() const { return uint64_t(start) + length; }
    uint8_t* data() {
      if (bytes.empty()) bytes.resize(buffer_capacity);
      return bytes.data();
    }
  };
  static constexpr size_t buffer_capacity = 64 * 1024;

  Status writable() const;
  void account(uint32_t old_size);
  uint32_t host_size() const;
  Result<uint32_t> read_host(uint32_t position, std::span<uint8_t> out);
  Result<uint32_t> write_host(uint32_t position, std::span<const uint8_t> in);
  Result<uint32_t> write_buffered(uint32_t position, std::span<const uint8_t> in);

  int fd_;
  std::shared_ptr<DriveState> drive_;
  bool character_device_;
  std::optional<FileTime> pending_time_;
  bool buffered_ = false;
  uint32_t size_ = 0;  // while buffered: the size with the held-back writes
  Span read_ahead_;
  // Written by the program and not yet by the host; kept after a failed flush, so that the
  // next call on the file answers the error and a retry writes them again.
  Span held_back_;
};

// Total and free bytes as function 36h gives them: 512-byte sectors in the smallest cluster
// that keeps the counts in 16 bits, up to 32 KiB clusters, so larger disks report 2 GiB as DOS
// does.
DiskSpace disk_space_of(uint64_t total, uint64_t free);

// DOS error code for a host errno.
Error error_of_errno(int e, Error not_found = Error::file_not_found);

}  // namespace vm::fs
