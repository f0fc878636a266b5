// What the kernel sees of a drive: one FileSystem per DOS drive (DriveFs on a host folder, the
// built-in system drive), or the host's own file system (HostFs) for the host commands. Names
// are bytes as the program gave them, without the drive prefix; each file system applies its own
// rules (DOS eight-plus-three names or host names) and its own current directory.
//
// Critical errors (write-protected, drive not ready, ...) come back as their DOS error codes
// 19 to 31; the kernel turns those into INT 24h and repeats the operation on a retry.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dos/api/files.h"
#include "dos/api/result.h"

namespace vm::fs {

using dos::Error;
using dos::Result;
using dos::Status;

// The attributes programs see, and the one only the machine's find records use.
namespace attr {
using namespace dos::attr;
inline constexpr uint8_t device = 0x40;  // only in find records of device names
}  // namespace attr

// DOS packed time and date words.
struct FileTime {
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
  bool operator==(const FileTime&) const = default;
};

// One entry of a directory as find first / find next report it.
struct DirEntry {
  std::string name;  // "NAME.EXT" (DOS rules) or the host name
  uint8_t attributes = 0;
  uint32_t size = 0;
  FileTime when;
};

// The answer of function 36h.
struct DiskSpace {
  uint16_t sectors_per_cluster = 0;
  uint16_t free_clusters = 0;
  uint16_t bytes_per_sector = 0;
  uint16_t total_clusters = 0;
};

// What 440Dh 0866h reports.
struct MediaId {
  uint32_t serial = 0;
  std::string label;    // up to 11 bytes, without padding
  std::string fs_type;  // up to 8 bytes
};

// What tells two opens of one host file apart from opens of two files: the host's device and
// inode. Two DOS names (two drives on one folder, a link) may name one file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t links = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };

// An open file. The position belongs to the caller (the system file table entry), so one File
// serves every handle duplicated from it.
class File {
 public:
  virtual ~File() = default;
  // Reads up to out.size() bytes at position; fewer at the end of the file.
  virtual Result<uint32_t> read(uint32_t position, std::span<uint8_t> out) = 0;
  // Writes at position, extending the file with zeros when it lies beyond the end; the count
  // comes up short when the disk is full.
  virtual Result<uint32_t> write(uint32_t position, std::span<const uint8_t> in) = 0;
  // Cuts or extends the file to size (a write of 0 bytes).
  virtual Status resize(uint32_t size) = 0;
  virtual uint32_t size() const = 0;
  virtual FileTime time() const = 0;
  // Takes effect when the file is closed, as DOS writes it with the directory entry.
  virtual Status set_time(FileTime when) = 0;
  // A host character device opened by name (HostFs: /dev/null, a terminal).
  virtual bool is_character_device() const { return false; }
  // The host file behind the open; none for files that live only in the machine.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  // Hands what the file holds back to the host (close of one of several handles, a commit);
  // a write that failed on the way answers here.
  virtual Status flush() { return Status(); }
  virtual Status close() = 0;
};

// Where a search stands; the kernel keeps it in the reserved bytes of the find record.
struct FindState {
  uint16_t search = 0;  // the file system's number for the directory, pattern and attributes
  uint16_t next = 0;    // index of the next entry to look at
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<std::shared_ptr<File>> open(std::string_view name, Access access) = 0;
  // must_be_new: 5Bh (file exists is an error); otherwise an existing file is cut to 0 bytes.
  virtual Result<std::shared_ptr<File>> create(std::string_view name, uint8_t attributes,
                                               bool must_be_new) = 0;
  virtual Status remove(std::string_view name) = 0;
  virtual Status rename(std::string_view from, std::string_view to) = 0;
  virtual Result<uint8_t> attributes(std::string_view name) = 0;
  virtual Status set_attributes(std::string_view name, uint8_t attributes) = 0;

  virtual Status make_directory(std::string_view name) = 0;
  virtual Status remove_directory(std::string_view name) = 0;
  virtual Status change_directory(std::string_view name) = 0;
  // The current directory without the leading separator ("" at the root), as 47h gives it.
  virtual std::string current_directory() const = 0;
  // The full name from the root ("\DIR\NAME.EXT"; host: "/dir/name"), wildcards expanded as
  // DOS expands them; the file need not exist.
  virtual Result<std::string> canonical(std::string_view name) = 0;
  // A DOS character device named by name (its directory must exist): "CON", "NUL", ... .
  virtual Result<std::optional<std::string>> device_name(std::string_view name) = 0;

  virtual Result<FindState> find_first(std::string_view pattern, uint8_t attributes,
                                       DirEntry& found) = 0;
  virtual Status find_next(FindState& state, DirEntry& found) = 0;

  virtual Result<DiskSpace> free_space() = 0;
  virtual Result<MediaId> media_id() = 0;
  virtual Status set_media_id(const MediaId& id) = 0;

  // Host rules: long case-sensitive names, "/" only, no drive letters.
  virtual bool host_rules() const { return false; }
};

}  // namespace vm::fs
