// A read-only drive of files held in memory, with a root directory only: the machine's
// built-in system drive, which holds the system's program files.
#pragma once
#include <functional>
#include <vector>

#include "dos/vm/fs/file_system.h"

namespace vm::fs {

class MemoryDriveFs : public FileSystem {
 public:
  using Lookup = std::function<const std::vector<uint8_t>*(std::string_view name)>;
  using Names = std::function<std::vector<std::string>()>;
  MemoryDriveFs(Lookup lookup, Names names, std::string label = "SYSTEM");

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
  std::string current_directory() const override { return {}; }
  Result<std::string> canonical(std::string_view name) override;
  Result<std::optional<std::string>> device_name(std::string_view name) override;
  Result<FindState> find_first(std::string_view pattern, uint8_t attributes,
                               DirEntry& found) override;
  Status find_next(FindState& state, DirEntry& found) override;
  Result<DiskSpace> free_space() override;
  Result<MediaId> media_id() override;
  Status set_media_id(const MediaId& id) override;

 private:
  // The file's name in the root, or an error for a path DOS would not find.
  Result<std::string> root_name(std::string_view name) const;
  std::vector<DirEntry> matching(std::string_view pattern) const;

  Lookup lookup_;
  Names names_;
  std::string label_;
  std::vector<DirEntry> last_search_;
  uint16_t search_id_ = 0;
};

}  // namespace vm::fs
