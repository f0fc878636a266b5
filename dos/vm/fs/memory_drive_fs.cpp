#include "dos/vm/fs/memory_drive_fs.h"

#include <algorithm>

#include "dos/vm/fs/dos_names.h"

namespace vm::fs {

namespace {

// The system's files carry one fixed date, so that a listing is the same on every run.
constexpr FileTime system_file_time{0, uint16_t((2000 - 1980) << 9 | 1 << 5 | 1)};

class MemoryFile : public File {
 public:
  explicit MemoryFile(const std::vector<uint8_t>* bytes) : bytes_(bytes) {}
  Result<uint32_t> read(uint32_t position, std::span<uint8_t> out) override {
    if (position >= bytes_->size()) return 0u;
    size_t n = std::min(out.size(), bytes_->size() - position);
    std::copy_n(bytes_->begin() + position, n, out.begin());
    return uint32_t(n);
  }
  Result<uint32_t> write(uint32_t, std::span<const uint8_t>) override {
    return Error::access_denied;
  }
  Status resize(uint32_t) override { return Error::access_denied; }
  uint32_t size() const override { return uint32_t(bytes_->size()); }
  FileTime time() const override { return system_file_time; }
  Status set_time(FileTime) override { return Status(); }
  Status close() override { return Status(); }

 private:
  const std::vector<uint8_t>* bytes_;
};

}  // namespace

MemoryDriveFs::MemoryDriveFs(Lookup lookup, Names names, std::string label)
    : lookup_(std::move(lookup)), names_(std::move(names)), label_(std::move(label)) {}

Result<std::string> MemoryDriveFs::root_name(std::string_view name) const {
  SplitPath split = split_path(name);
  if (split.components.size() != 1) return Error::path_not_found;
  std::optional<std::string> c = dos_component(split.components[0], false);
  if (!c || *c == "." || *c == "..") return Error::file_not_found;
  return *c;
}

Result<std::shared_ptr<File>> MemoryDriveFs::open(std::string_view name, Access access) {
  Result<std::string> n = root_name(name);
  if (!n) return n.error();
  const std::vector<uint8_t>* bytes = lookup_(n.value());
  if (!bytes) return Error::file_not_found;
  if (access != Access::read) return Error::access_denied;
  return std::shared_ptr<File>(std::make_shared<MemoryFile>(bytes));
}

Result<std::shared_ptr<File>> MemoryDriveFs::create(std::string_view, uint8_t, bool) {
  return Error::access_denied;
}
Status MemoryDriveFs::remove(std::string_view) {
  return Error::access_denied;
}
Status MemoryDriveFs::rename(std::string_view, std::string_view) {
  return Error::access_denied;
}

Result<uint8_t> MemoryDriveFs::attributes(std::string_view name) {
  Result<std::string> n = root_name(name);
  if (!n) return n.error();
  if (!lookup_(n.value())) return Error::file_not_found;
  return uint8_t(attr::read_only | attr::archive);
}

Status MemoryDriveFs::set_attributes(std::string_view, uint8_t) {
  return Error::access_denied;
}
Status MemoryDriveFs::make_directory(std::string_view) {
  return Error::access_denied;
}
Status MemoryDriveFs::remove_directory(std::string_view) {
  return Error::access_denied;
}

Status MemoryDriveFs::change_directory(std::string_view name) {
  SplitPath split = split_path(name);
  bool root =
      split.components.empty() ||
      (split.components.size() == 1 && (split.components[0] == "." || split.components[0].empty()));
  return root && !name.empty() ? Status() : Status(Error::path_not_found);
}

Result<std::string> MemoryDriveFs::canonical(std::string_view name) {
  SplitPath split = split_path(name);
  std::string out;
  for (const std::string& raw : split.components) {
    if (raw.empty()) continue;
    std::optional<std::string> c = dos_component(raw, true);
    if (!c) return Error::path_not_found;
    if (*c == ".") continue;
    if (*c == "..") {
      size_t cut = out.rfind('\\');
      if (cut == std::string::npos) return Error::path_not_found;
      out.resize(cut);
      continue;
    }
    out += '\\';
    out += has_wildcards(*c) ? from_fcb_form(fcb_form(*c)) : *c;
  }
  return out.empty() ? std::string("\\") : out;
}

Result<std::optional<std::string>> MemoryDriveFs::device_name(std::string_view name) {
  SplitPath split = split_path(name);
  if (split.components.size() != 1) return std::optional<std::string>();
  return device_of(split.components[0]);
}

std::vector<DirEntry> MemoryDriveFs::matching(std::string_view pattern) const {
  std::vector<DirEntry> found;
  FcbName wanted = fcb_form(pattern);
  std::vector<std::string> names = names_();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!fcb_match(wanted, fcb_form(name))) continue;
    const std::vector<uint8_t>* bytes = lookup_(name);
    if (!bytes) continue;
    found.push_back(DirEntry{name, uint8_t(attr::read_only | attr::archive),
                             uint32_t(bytes->size()), system_file_time});
  }
  return found;
}

Result<FindState> MemoryDriveFs::find_first(std::string_view pattern, uint8_t attributes,
                                            DirEntry& found) {
  SplitPath split = split_path(pattern);
  if (split.components.size() != 1) return Error::path_not_found;
  std::optional<std::string> wanted = dos_component(split.components[0], true);
  if (!wanted) return Error::file_not_found;
  std::vector<DirEntry> entries;
  if (attributes & attr::volume) {
    if (fcb_match(fcb_form(*wanted), fcb_form(label_as_name(label_)))) {
      entries.push_back(DirEntry{label_as_name(label_), attr::volume, 0, system_file_time});
    }
  }
  if (attributes != attr::volume) {
    for (DirEntry& e : matching(*wanted)) entries.push_back(std::move(e));
  }
  if (entries.empty()) return has_wildcards(*wanted) ? Error::no_more_files : Error::file_not_found;
  found = entries.front();
  last_search_ = std::move(entries);
  search_id_ = uint16_t(search_id_ + 1 == 0 ? 1 : search_id_ + 1);
  return FindState{search_id_, 1};
}

// One search at a time is kept: the system drive is searched by name before an exec, not
// walked in parallel.
Status MemoryDriveFs::find_next(FindState& state, DirEntry& found) {
  if (state.search != search_id_ || state.next >= last_search_.size()) return Error::no_more_files;
  found = last_search_[state.next++];
  return Status();
}

Result<DiskSpace> MemoryDriveFs::free_space() {
  return DiskSpace{1, 0, 512, 1};
}

Result<MediaId> MemoryDriveFs::media_id() {
  return MediaId{0x20000101, label_, "FAT12"};
}

Status MemoryDriveFs::set_media_id(const MediaId&) {
  return Error::access_denied;
}

}  // namespace vm::fs
