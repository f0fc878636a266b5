#include "dos/vm/fs/kept_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vm::fs {

namespace {

// A read-only open of a kept file: reads come from the kept bytes while they are current, from
// the host descriptor once the drive has been written to.
class KeptReader : public File {
 public:
  KeptReader(std::shared_ptr<KeptContent> content, std::shared_ptr<DriveState> drive)
      : content_(std::move(content)), drive_(std::move(drive)) {}

  Result<uint32_t> read(uint32_t position, std::span<uint8_t> out) override {
    if (Status s = drive_->usable(); !s) return s.error();
    if (current()) {
      const std::vector<uint8_t>& bytes = content_->bytes;
      size_t from = std::min<size_t>(position, bytes.size());
      size_t n = std::min(out.size(), bytes.size() - from);
      std::copy_n(bytes.begin() + ptrdiff_t(from), n, out.begin());
      return uint32_t(n);
    }
    ssize_t n = ::pread(content_->fd, out.data(), out.size(), off_t(position));
    if (n < 0) return Error::read_fault;
    return uint32_t(n);
  }
  Result<uint32_t> write(uint32_t, std::span<const uint8_t>) override {
    return Error::access_denied;
  }
  Status resize(uint32_t) override { return Error::access_denied; }
  uint32_t size() const override {
    if (current()) return uint32_t(content_->bytes.size());
    struct stat st {};
    return ::fstat(content_->fd, &st) == 0 ? uint32_t(st.st_size) : 0;
  }
  FileTime time() const override {
    if (pending_time_) return *pending_time_;
    struct stat st {};
    if (::fstat(content_->fd, &st) != 0) return FileTime{};
    return dos_time_of(st.st_mtime);
  }
  std::optional<FileIdentity> identity() const override {
    struct stat st {};
    if (::fstat(content_->fd, &st) != 0) return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_nlink)};
  }
  Status set_time(FileTime when) override {
    if (Status s = drive_->usable(); !s) return s;
    pending_time_ = when;
    return Status();
  }
  Status close() override {
    if (pending_time_) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;
      times[1].tv_sec = host_time_of(*pending_time_);
      times[1].tv_nsec = 0;
      ::futimens(content_->fd, times);
      ++drive_->generation;
      pending_time_.reset();
    }
    return Status();
  }

 private:
  bool current() const { return content_->generation == drive_->generation; }

  std::shared_ptr<KeptContent> content_;
  std::shared_ptr<DriveState> drive_;
  std::optional<FileTime> pending_time_;
};

}  // namespace

KeptContent::~KeptContent() {
  if (fd >= 0) ::close(fd);
}

HostIdentity identity_of(const struct stat& st) {
  return HostIdentity{st.st_dev, st.st_ino, uint64_t(st.st_size),
                      int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                      int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::optional<Result<std::shared_ptr<File>>> KeptFiles::open(const std::string& host_path,
                                                             const HostIdentity& identity) {
  if (identity.size > largest) return std::nullopt;
  ++uses_;
  for (Slot& s : slots_) {
    if (s.content && s.path == host_path && s.content->identity == identity &&
        s.content->generation == drive_->generation) {
      s.last_use = uses_;
      return Result<std::shared_ptr<File>>(std::make_shared<KeptReader>(s.content, drive_));
    }
  }
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::vector<uint8_t> bytes(identity.size);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, off_t(got));
    if (n <= 0) break;
    got += size_t(n);
  }
  // Changed between the look-up and the open: read from the host as any other file.
  if (::fstat(fd, &st) != 0 || got != bytes.size() || !(identity_of(st) == identity)) {
    ::close(fd);
    return std::nullopt;
  }
  auto content = std::make_shared<KeptContent>(fd, identity, std::move(bytes), drive_->generation);
  Slot* oldest = &slots_[0];
  for (Slot& s : slots_) {
    if (!s.content) {
      oldest = &s;
      break;
    }
    if (s.last_use < oldest->last_use) oldest = &s;
  }
  *oldest = Slot{host_path, content, uses_};
  return Result<std::shared_ptr<File>>(std::make_shared<KeptReader>(content, drive_));
}

}  // namespace vm::fs
