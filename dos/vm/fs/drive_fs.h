// A DOS drive on a host folder, with DOS rules: eight-plus-three names in upper case matched
// without regard to case, "\" and "/" as separators, a current directory, attributes and the
// volume label kept in an AttributeStore, DOS times, free space from the host or a quota.
// Confined: every name is resolved component by component through the folder's own listing,
// ".." stops at the root, and a host symlink whose target lies outside the folder is not shown.
#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/vm/fs/attribute_store.h"
#include "dos/vm/fs/dos_names.h"
#include "dos/vm/fs/file_system.h"
#include "dos/vm/fs/host_file.h"
#include "dos/vm/fs/kept_file.h"
#include "dos/vm/fs/search_table.h"

namespace vm::fs {

struct MountOptions {
  std::filesystem::path folder;
  bool read_only = false;
  std::string label;              // used until a program sets one; "" = no label
  std::optional<uint64_t> quota;  // bytes; none = the host's free space
  Fault fault = Fault::none;
  std::optional<uint32_t> serial;  // reported until a program sets one; none = the kept one
};

class DriveFs : public FileSystem {
 public:
  explicit DriveFs(MountOptions options);

  // Fault injection, for tests and for users trying their batch files.
  void set_fault(Fault fault) { state_->fault = fault; }
  Fault fault() const { return state_->fault; }
  const std::filesystem::path& folder() const { return root_; }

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

 private:
  // A host directory entry that DOS may see.
  struct Entry {
    std::string dos_name;
    std::string host_name;
    bool is_directory = false;
    uint32_t size = 0;
    FileTime when;
    HostIdentity identity;
    bool is_regular = false;  // a regular host file, not reached through a link
  };
  // A name resolved to its directory and (if it exists) its entry.
  struct Location {
    std::vector<std::string> dirs;  // DOS names from the root
    std::filesystem::path host_dir;
    std::string relative_dir;  // host names from the root, "/" separated, "" at the root
    std::string leaf;          // DOS name; "" for the root itself
    std::optional<Entry> entry;
    std::filesystem::path host_path() const;
    std::string relative_path() const;
  };
  Status usable() const;
  Status writable() const;
  Result<std::vector<std::string>> dos_path(std::string_view name, bool wildcards,
                                            bool& trailing) const;
  Result<std::vector<std::string>> dos_path_of(std::string_view name, bool wildcards,
                                               bool& trailing) const;
  Result<Location> locate(std::string_view name, bool wildcards = false) const;
  Result<Location> locate_components(std::vector<std::string> components) const;
  // An existing file, never a directory: what open and remove work on.
  Result<Location> locate_file(std::string_view name) const;
  struct HostName {
    std::string host, dos;
  };
  struct Listing {
    std::string dir;  // "" = not kept
    HostIdentity identity;
    uint64_t generation = 0;
    std::vector<HostName> names;
  };
  const std::vector<HostName>& names_in(const std::filesystem::path& host_dir) const;
  std::vector<Entry> list(const std::filesystem::path& host_dir,
                          const std::function<bool(const std::string&)>& wanted = {}) const;
  // What a search of l's directory for l.leaf (wildcards) with attributes finds.
  std::vector<DirEntry> matches(const Location& l, uint8_t attributes) const;
  std::optional<Entry> find_entry(const std::filesystem::path& host_dir,
                                  const std::string& dos_name) const;
  std::optional<Entry> entry_of(const std::filesystem::path& host_dir,
                                const std::string& host_name) const;
  bool inside_root(const std::filesystem::path& p) const;
  uint8_t attributes_of(const Location& at) const;
  uint64_t used_bytes() const;

  std::filesystem::path root_;
  std::shared_ptr<DriveState> state_;
  std::string initial_label_;
  std::optional<uint32_t> mounted_serial_;
  std::unique_ptr<AttributeStore> store_;
  std::vector<std::string> cwd_;
  SearchTable searches_;
  KeptFiles kept_{state_};

  // Names resolved lately. A program that opens the same name again and again (a batch file,
  // line by line) is answered from here while the current directory and everything the machine
  // changed on the drive are as they were; the host file is still looked up each time.
  uint64_t cwd_version_ = 0;
  struct ResolvedPath {
    std::string name;
    bool wildcards = false;
    uint64_t cwd_version = ~uint64_t(0);
    std::vector<std::string> path;
    bool trailing = false;
  };
  std::array<ResolvedPath, 4> resolved_paths_{};
  size_t next_resolved_path_ = 0;
  struct OpenedName {
    std::string name;
    uint64_t cwd_version = ~uint64_t(0);
    uint64_t generation = ~uint64_t(0);
    std::string host_path;  // a regular file, not a link
  };
  std::array<OpenedName, 4> opened_names_{};
  std::array<Listing, 4> listings_{};
  size_t next_listing_ = 0;
  size_t next_opened_name_ = 0;
  std::optional<Result<std::shared_ptr<File>>> open_again(std::string_view name);
  void remember_open(std::string_view name, const std::string& host_path);
};

}  // namespace vm::fs
