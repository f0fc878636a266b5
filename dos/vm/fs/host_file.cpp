#include "dos/vm/fs/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vm::fs {

std::optional<uint64_t> DriveState::free_bytes() const {
  if (fault == Fault::disk_full) return 0;
  if (!quota) return std::nullopt;
  return used >= *quota ? 0 : *quota - used;
}

Status DriveState::usable() const {
  if (fault == Fault::not_ready) return Error::drive_not_ready;
  if (fault == Fault::invalid_unit) return Error::unknown_unit;
  return Status();
}

Status DriveState::writable() const {
  if (Status s = usable(); !s) return s;
  if (fault == Fault::write_protected) return Error::write_protected;
  if (read_only) return Error::access_denied;
  return Status();
}

FileTime dos_time_of(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  if (local.tm_year < 80) return FileTime{0, uint16_t(1 << 5 | 1)};
  if (local.tm_year > 80 + 127) local.tm_year = 80 + 127;
  uint16_t time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  uint16_t date = uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return FileTime{time, date};
}

std::time_t host_time_of(FileTime when) {
  std::tm local{};
  local.tm_year = (when.date >> 9) + 80;
  local.tm_mon = ((when.date >> 5) & 0x0F) - 1;
  local.tm_mday = when.date & 0x1F;
  local.tm_hour = when.time >> 11;
  local.tm_min = (when.time >> 5) & 0x3F;
  local.tm_sec = (when.time & 0x1F) * 2;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

DiskSpace disk_space_of(uint64_t total, uint64_t free) {
  constexpr uint64_t sector = 512;
  uint64_t per_cluster = 1;
  while (per_cluster < 64 && total / (sector * per_cluster) > 0xFFFF) per_cluster *= 2;
  uint64_t cluster = sector * per_cluster;
  uint64_t clusters = std::min<uint64_t>(total / cluster, 0xFFFF);
  uint64_t free_clusters = std::min<uint64_t>(free / cluster, clusters);
  return DiskSpace{uint16_t(per_cluster), uint16_t(free_clusters), uint16_t(sector),
                   uint16_t(clusters)};
}

Error error_of_errno(int e, Error not_found) {
  switch (e) {
    case ENOENT:
      return not_found;
    case ENOTDIR:
      return Error::path_not_found;
    case EEXIST:
      return Error::file_exists;
    case EMFILE:
    case ENFILE:
      return Error::too_many_open_files;
    case ENOSPC:
    case EDQUOT:
      return Error::disk_full;
    case EROFS:
      return Error::write_protected;
    default:
      return Error::access_denied;
  }
}

HostFile::HostFile(int fd, std::shared_ptr<DriveState> drive, bool character_device)
    : fd_(fd), drive_(std::move(drive)), character_device_(character_device) {}

HostFile::~HostFile() {
  if (fd_ >= 0) (void)close();
}

void HostFile::start_buffering() {
  if (character_device_ || drive_) return;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
  size_ = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
  buffered_ = true;
}

void HostFile::stop_buffering() {
  if (!buffered_) return;
  (void)flush();  // a failure stays held back and answers the next call
  read_ahead_ = Span{};
  buffered_ = false;
}

std::optional<FileIdentity> HostFile::identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_nlink)};
}

bool HostFile::is_file(dev_t device, ino_t inode) const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

Result<uint32_t> HostFile::read_host(uint32_t position, std::span<uint8_t> out) {
  ssize_t n = character_device_ ? ::read(fd_, out.data(), out.size())
                                : ::pread(fd_, out.data(), out.size(), off_t(position));
  if (n < 0) return Error::read_fault;
  return uint32_t(n);
}

Result<uint32_t> HostFile::read(uint32_t position, std::span<uint8_t> out) {
  if (drive_) {
    if (Status s = drive_->usable(); !s) return s.error();
  }
  if (Status s = flush(); !s) return s.error();
  if (!buffered_ || out.size() >= buffer_capacity) return read_host(position, out);
  Span& ahead = read_ahead_;
  bool held = position >= ahead.start && position + uint64_t(out.size()) <= ahead.end();
  if (!held) {
    ahead.length = 0;
    Result<uint32_t> n = read_host(position, {ahead.data(), buffer_capacity});
    if (!n) return n;
    ahead.start = position;
    ahead.length = n.value();
  }
  size_t offset = position - ahead.start;
  size_t count = std::min(out.size(), ahead.length - std::min(offset, ahead.length));
  std::copy_n(ahead.data() + offset, count, out.begin());
  return uint32_t(count);
}

Status HostFile::writable() const {
  return drive_ ? drive_->writable() : Status();
}

void HostFile::account(uint32_t old_size) {
  if (!drive_) return;
  uint32_t now = size();
  drive_->used = drive_->used + now >= old_size ? drive_->used + now - old_size : 0;
}

Result<uint32_t> HostFile::write(uint32_t position, std::span<const uint8_t> in) {
  if (Status s = writable(); !s) return s.error();
  if (character_device_) {
    ssize_t n = ::write(fd_, in.data(), in.size());
    return n < 0 ? Result<uint32_t>(Error::write_fault) : Result<uint32_t>(uint32_t(n));
  }
  if (buffered_) return write_buffered(position, in);
  if (Status s = flush(); !s) return s.error();  // held back before buffering stopped
  uint32_t old_size = size();
  uint64_t end = uint64_t(position) + in.size();
  size_t count = in.size();
  // A write that would pass the space left stops where the space ends, as a full disk does.
  if (std::optional<uint64_t> free = drive_ ? drive_->free_bytes() : std::nullopt;
      free && end > old_size + *free) {
    uint64_t limit = old_size + *free;
    count = limit > position ? size_t(limit - position) : 0;
  }
  if (end > 0xFFFFFFFFull) count = size_t(0xFFFFFFFFull - position);
  if (count == 0) return 0u;
  Result<uint32_t> n = write_host(position, in.first(count));
  if (n) account(old_size);
  return n;
}

Result<uint32_t> HostFile::write_host(uint32_t position, std::span<const uint8_t> in) {
  if (drive_) ++drive_->generation;
  ssize_t n = ::pwrite(fd_, in.data(), in.size(), off_t(position));
  // A full disk makes a file's write short, as DOS reports it. A device that refuses the bytes
  // (/dev/full) failed: a short count from a device would read as a console's stop at ^Z.
  if (n < 0) {
    if (errno == ENOSPC && !character_device_) return 0u;
    return Error::write_fault;
  }
  return uint32_t(n);
}

Result<uint32_t> HostFile::write_buffered(uint32_t position, std::span<const uint8_t> in) {
  if (uint64_t(position) + in.size() > 0xFFFFFFFFull) in = in.first(0xFFFFFFFFu - position);
  if (in.empty()) return 0u;
  read_ahead_.length = 0;
  Span& held = held_back_;
  bool continues = held.length == 0 || position == held.end();
  if (!continues || held.length + in.size() > buffer_capacity) {
    if (Status s = flush(); !s) return s.error();
  }
  if (in.size() >= buffer_capacity) {
    Result<uint32_t> n = write_host(position, in);
    if (n) size_ = uint32_t(std::max<uint64_t>(size_, uint64_t(position) + n.value()));
    return n;
  }
  if (held.length == 0) held.start = position;
  std::copy(in.begin(), in.end(), held.data() + held.length);
  held.length += in.size();
  size_ = uint32_t(std::max<uint64_t>(size_, held.end()));
  return uint32_t(in.size());
}

Status HostFile::flush() {
  Span& held = held_back_;
  while (held.length > 0) {
    Result<uint32_t> n = write_host(held.start, {held.data(), held.length});
    // The program was told these bytes were written: a full disk or a fault is an error now.
    if (!n || n.value() == 0) return Error::write_fault;
    std::memmove(held.data(), held.data() + n.value(), held.length - n.value());
    held.length -= n.value();
    held.start += n.value();
  }
  return Status();
}

Status HostFile::resize(uint32_t new_size) {
  if (Status s = writable(); !s) return s;
  if (character_device_) return Status();
  if (Status s = flush(); !s) return s;
  read_ahead_.length = 0;
  uint32_t old_size = size();
  if (std::optional<uint64_t> free = drive_ ? drive_->free_bytes() : std::nullopt;
      free && new_size > old_size + *free) {
    new_size = uint32_t(old_size + *free);
  }
  if (drive_) ++drive_->generation;
  if (::ftruncate(fd_, off_t(new_size)) != 0) return Error::write_fault;
  size_ = new_size;
  account(old_size);
  return Status();
}

uint32_t HostFile::size() const {
  if (buffered_) return size_;
  return host_size();
}

uint32_t HostFile::host_size() const {
  struct stat st {};
  if (character_device_ || ::fstat(fd_, &st) != 0) return 0;
  return uint32_t(st.st_size);
}

FileTime HostFile::time() const {
  if (pending_time_) return *pending_time_;
  // The host sets the time when the held-back writes reach it; a failure answers the next call.
  (void)const_cast<HostFile*>(this)->flush();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return FileTime{};
  return dos_time_of(st.st_mtime);
}

Status HostFile::set_time(FileTime when) {
  if (drive_) {
    if (Status s = drive_->usable(); !s) return s;
  }
  pending_time_ = when;
  return Status();
}

Status HostFile::close() {
  if (fd_ < 0) return Status();
  // Before the time is set: a later write would change it again.
  Status flushed = flush();
  held_back_.length = 0;
  if (pending_time_ && !character_device_) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = host_time_of(*pending_time_);
    times[1].tv_nsec = 0;
    ::futimens(fd_, times);
    if (drive_) ++drive_->generation;
  }
  int rc = ::close(fd_);
  fd_ = -1;
  if (!flushed) return flushed;
  return rc == 0 ? Status() : Status(Error::write_fault);
}

}  // namespace vm::fs
