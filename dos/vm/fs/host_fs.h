// The host's own file system with host rules, for the host commands: long, case-sensitive
// names, "/" as the only separator, no drive letters, names relative to the host's current
// folder. DOS answers are kept: a directory opened for reading is access denied, a missing file
// is file not found, a character device (such as /dev/null) opens as a device.
#pragma once
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/vm/fs/file_system.h"
#include "dos/vm/fs/search_table.h"

namespace vm::fs {

class HostFile;

class HostFs : public FileSystem {
 public:
  // Names are relative to folder (the host's current folder when empty).
  explicit HostFs(std::filesystem::path folder = {});

  Result<std::shared_ptr<File>> open(std::string_view name, Access access) override;
  Result<std::shared_ptr<File>> create(std::string_view name, uint8_t attributes,
                                       bool must_be_new) override;
  Status remove(std::string_view name) override;
  Status rename(std::string_view from, std::string_view to) override;
  Result<uint8_t> attributes(std::string_view name) override;
  Status set_attributes(std::string_view name, uint8_t attributes) override;
  Status make_directory(std::string_view name) override;
  Status remove_directory(std::string_view name) override;
  Status change_directory(std::string_view name) override;
  std::string current_directory() const override;
  Result<std::string> canonical(std::string_view name) override;
  Result<std::optional<std::string>> device_name(std::string_view name) override;
  Result<FindState> find_first(std::string_view pattern, uint8_t attributes,
                               DirEntry& found) override;
  Status find_next(FindState& state, DirEntry& found) override;
  Result<DiskSpace> free_space() override;
  Result<MediaId> media_id() override;
  Status set_media_id(const MediaId& id) override;
  bool host_rules() const override { return true; }

 private:
  std::filesystem::path path_of(std::string_view name) const;
  // ENOENT means "file not found" when the folder exists, else "path not found".
  Error missing(const std::filesystem::path& p) const;
  // Open files of this file system: one open of a host file buffers; a second open of the same
  // file makes the first hand its writes to the host and both go there on every call.
  bool stop_buffering_of(const struct stat& st);
  std::shared_ptr<File> adopt(int fd, bool device, bool buffered);
  // Sizes and free space on the host count every write the programs were told of.
  void flush_all();

  std::filesystem::path cwd_;
  std::vector<std::weak_ptr<HostFile>> open_files_;
  SearchTable searches_;
};

}  // namespace vm::fs
