// Files of a drive that programs open for reading again and again (the interpreter opens,
// reads and closes its batch file for every line): the drive keeps the last few of them open
// on the host with their bytes in memory, so such an open costs no system call beyond the
// look-up of the name, which the drive makes anyway. A kept file serves an open only while
// the host file is the one that was read (same inode, size and change times) and nothing has
// been written on the drive since; any write through the machine makes the next read go to
// the host again.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/vm/fs/host_file.h"

namespace vm::fs {

// What tells one state of a host file from another.
struct HostIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const HostIdentity&) const = default;
};

// The bytes of one host file as read, and its open descriptor.
struct KeptContent {
  KeptContent(int fd, HostIdentity identity, std::vector<uint8_t> bytes, uint64_t generation)
      : fd(fd), identity(identity), bytes(std::move(bytes)), generation(generation) {}
  ~KeptContent();
  KeptContent(const KeptContent&) = delete;
  KeptContent& operator=(const KeptContent&) = delete;
  int fd;
  HostIdentity identity;
  std::vector<uint8_t> bytes;
  uint64_t generation;  // the drive's write count when the bytes were read
};

class KeptFiles {
 public:
  static constexpr size_t slots = 4;
  static constexpr uint64_t largest = 64 * 1024;  // bigger files are read from the host

  explicit KeptFiles(std::shared_ptr<DriveState> drive) : drive_(std::move(drive)) {}

  // A file opened for reading at host_path, whose directory entry the drive has just looked up
  // (identity); nullopt when it is not one to keep (too big) or the host refuses the open, and
  // the drive opens it as usual.
  std::optional<Result<std::shared_ptr<File>>> open(const std::string& host_path,
                                                    const HostIdentity& identity);

 private:
  struct Slot {
    std::string path;
    std::shared_ptr<KeptContent> content;
    uint64_t last_use = 0;
  };
  std::shared_ptr<DriveState> drive_;
  std::array<Slot, slots> slots_{};
  uint64_t uses_ = 0;
};

// The identity of what stat reported.
HostIdentity identity_of(const struct stat& st);

}  // namespace vm::fs
