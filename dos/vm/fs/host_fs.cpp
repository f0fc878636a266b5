#include "dos/vm/fs/host_fs.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/vm/fs/host_file.h"

namespace vm::fs {

namespace stdfs = std::filesystem;

HostFs::HostFs(stdfs::path folder) {
  std::error_code ec;
  cwd_ = folder.empty() ? stdfs::current_path(ec) : stdfs::absolute(folder, ec);
}

stdfs::path HostFs::path_of(std::string_view name) const {
  stdfs::path p{std::string(name)};
  return p.is_absolute() ? p : cwd_ / p;
}

Error HostFs::missing(const stdfs::path& p) const {
  struct stat st {};
  stdfs::path parent = p.parent_path();
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error::file_not_found;
  return Error::path_not_found;
}

bool HostFs::stop_buffering_of(const struct stat& st) {
  bool found = false;
  for (const std::weak_ptr<HostFile>& weak : open_files_) {
    std::shared_ptr<HostFile> file = weak.lock();
    if (file && file->is_file(st.st_dev, st.st_ino)) {
      file->stop_buffering();
      found = true;
    }
  }
  return found;
}

std::shared_ptr<File> HostFs::adopt(int fd, bool device, bool buffered) {
  auto file = std::make_shared<HostFile>(fd, nullptr, device);
  if (buffered) file->start_buffering();
  std::erase_if(open_files_, [](const std::weak_ptr<HostFile>& f) { return f.expired(); });
  open_files_.push_back(file);
  return file;
}

void HostFs::flush_all() {
  for (const std::weak_ptr<HostFile>& weak : open_files_) {
    if (std::shared_ptr<HostFile> file = weak.lock()) (void)file->flush();
  }
}

namespace {

uint8_t attributes_of_stat(const stdfs::path& p, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return attr::directory;
  uint8_t a = attr::archive;
  if (::access(p.c_str(), W_OK) != 0 && errno == EACCES) a |= attr::read_only;
  return a;
}

}  // namespace

Result<std::shared_ptr<File>> HostFs::open(std::string_view name, Access access) {
  if (name.empty()) return Error::file_not_found;
  stdfs::path p = path_of(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno == ENOENT ? missing(p) : error_of_errno(errno);
  if (S_ISDIR(st.st_mode)) return Error::access_denied;
  bool shared = stop_buffering_of(st);
  int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return error_of_errno(errno);
  return adopt(fd, S_ISCHR(st.st_mode), !shared);
}

Result<std::shared_ptr<File>> HostFs::create(std::string_view name, uint8_t attributes,
                                             bool must_be_new) {
  if (name.empty()) return Error::path_not_found;
  if (attributes & (attr::volume | attr::directory)) return Error::access_denied;
  stdfs::path p = path_of(name);
  struct stat st {};
  bool exists = ::stat(p.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Error::access_denied;
  if (exists && must_be_new) return Error::file_exists;
  bool device = exists && S_ISCHR(st.st_mode);
  // Before the host cuts the file: what another open holds back belongs before the cut.
  bool shared = exists && stop_buffering_of(st);
  int flags = O_RDWR | O_CLOEXEC | (device ? 0 : O_CREAT | O_TRUNC) | (must_be_new ? O_EXCL : 0);
  mode_t mode = (attributes & attr::read_only) ? 0444 : 0666;
  int fd = ::open(p.c_str(), flags, mode);
  if (fd < 0) return errno == ENOENT ? Error::path_not_found : error_of_errno(errno);
  return adopt(fd, device, !shared);
}

Status HostFs::remove(std::string_view name) {
  stdfs::path p = path_of(name);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? missing(p) : error_of_errno(errno);
  // Only files and links are entries DOS could delete: a device node, a FIFO or a socket
  // named by a program is never removed (deleting /dev/full would take it from every user).
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Error::access_denied;
  if (::unlink(p.c_str()) != 0) return error_of_errno(errno);
  return Status();
}

Status HostFs::rename(std::string_view from, std::string_view to) {
  stdfs::path a = path_of(from);
  stdfs::path b = path_of(to);
  struct stat st {};
  if (::lstat(a.c_str(), &st) != 0) return errno == ENOENT ? missing(a) : error_of_errno(errno);
  if (::lstat(b.c_str(), &st) == 0) return Error::access_denied;
  if (::rename(a.c_str(), b.c_str()) != 0) {
    if (errno == EXDEV) return Error::not_same_device;
    return errno == ENOENT ? Error::path_not_found : error_of_errno(errno);
  }
  return Status();
}

Result<uint8_t> HostFs::attributes(std::string_view name) {
  stdfs::path p = path_of(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno == ENOENT ? missing(p) : error_of_errno(errno);
  return attributes_of_stat(p, st);
}

// Only read-only has a host meaning: the owner's write permission.
Status HostFs::set_attributes(std::string_view name, uint8_t attributes) {
  stdfs::path p = path_of(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return errno == ENOENT ? missing(p) : error_of_errno(errno);
  if (attributes & attr::volume) return Error::access_denied;
  if (S_ISDIR(st.st_mode)) return Status();
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & attr::read_only) ? mode_t(mode & ~0222) : mode_t(mode | S_IWUSR);
  if (::chmod(p.c_str(), mode) != 0) return error_of_errno(errno);
  return Status();
}

Status HostFs::make_directory(std::string_view name) {
  stdfs::path p = path_of(name);
  if (::mkdir(p.c_str(), 0777) != 0) {
    return errno == ENOENT ? Error::path_not_found : error_of_errno(errno);
  }
  return Status();
}

Status HostFs::remove_directory(std::string_view name) {
  stdfs::path p = path_of(name);
  std::error_code ec;
  if (stdfs::equivalent(p, cwd_, ec)) return Error::current_directory;
  if (::rmdir(p.c_str()) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Error::path_not_found : Error::access_denied;
  }
  return Status();
}

Status HostFs::change_directory(std::string_view name) {
  if (name.empty()) return Error::path_not_found;
  stdfs::path p = path_of(name);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error::path_not_found;
  cwd_ = p.lexically_normal();
  return Status();
}

std::string HostFs::current_directory() const {
  std::string s = cwd_.lexically_normal().string();
  while (!s.empty() && s.front() == '/') s.erase(s.begin());
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

Result<std::string> HostFs::canonical(std::string_view name) {
  if (name.empty()) return Error::path_not_found;
  // Symlinks resolved, as DOS's truename resolves SUBST: one file, one canonical name (TKT
  // relies on it to refuse writing its output over its input).
  std::error_code ec;
  stdfs::path p = stdfs::weakly_canonical(path_of(name), ec);
  std::string s = (ec ? path_of(name).lexically_normal() : p).string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

Result<std::optional<std::string>> HostFs::device_name(std::string_view) {
  return std::optional<std::string>();
}

namespace {

std::vector<DirEntry> host_matches(const stdfs::path& dir, const std::string& wanted,
                                   uint8_t attributes) {
  std::vector<DirEntry> entries;
  if (attributes == attr::volume) return entries;
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = stdfs::directory_iterator(dir, ec); !ec && it != stdfs::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  struct stat st {};
  for (const std::string& name : names) {
    if (::fnmatch(wanted.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    stdfs::path entry = dir / name;
    if (::stat(entry.c_str(), &st) != 0) continue;
    uint8_t a = attributes_of_stat(entry, st);
    if ((a & attr::directory) && !(attributes & attr::directory)) continue;
    uint32_t size = S_ISREG(st.st_mode) ? uint32_t(std::min<uint64_t>(st.st_size, 0xFFFFFFFFu)) : 0;
    entries.push_back(DirEntry{name, a, size, dos_time_of(st.st_mtime)});
  }
  return entries;
}

}  // namespace

Result<FindState> HostFs::find_first(std::string_view pattern, uint8_t attributes,
                                     DirEntry& found) {
  flush_all();
  stdfs::path p = path_of(pattern);
  stdfs::path dir = p.parent_path();
  std::string wanted = p.filename().string();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Error::path_not_found;
  std::vector<DirEntry> entries = host_matches(dir, wanted, attributes);
  if (entries.empty()) {
    return wanted.find_first_of("*?[") == std::string::npos ? Error::file_not_found
                                                            : Error::no_more_files;
  }
  // Listed again from the same folder when the table had to let go of the matches.
  auto again = [dir, wanted, attributes] { return host_matches(dir, wanted, attributes); };
  return searches_.start(std::move(entries), found, again);
}

Status HostFs::find_next(FindState& state, DirEntry& found) {
  return searches_.next(state, found);
}

Result<DiskSpace> HostFs::free_space() {
  flush_all();
  struct statvfs v {};
  if (::statvfs(cwd_.c_str(), &v) != 0) return Error::invalid_drive;
  uint64_t total = uint64_t(v.f_blocks) * v.f_frsize;
  uint64_t free = uint64_t(v.f_bavail) * v.f_frsize;
  return disk_space_of(total, free);
}

Result<MediaId> HostFs::media_id() {
  return Error::invalid_function;
}

Status HostFs::set_media_id(const MediaId&) {
  return Error::invalid_function;
}

}  // namespace vm::fs
