#include "kez/frontend/restore_platform_dos.h"

#include <algorithm>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/structures.h"
#include "kez/frontend/text.h"

namespace kez {

format::RestoreInput::ReadResult DosRestoreInput::read(uint8_t* destination, uint16_t max) {
  dos::Result<uint16_t> got = dos::read(handle_, destination, max);
  if (!got) return {0, true};
  return {*got, false};
}

// A device (a console, a pipe) answers every seek with position 0: it cannot be positioned.
bool DosRestoreInput::seek(uint32_t offset) {
  dos::Result<uint32_t> at = dos::seek(handle_, int32_t(offset), dos::SeekOrigin::start);
  return at && *at == offset;
}

// The key comes from the standard error handle, the console, switched to raw mode for this one
// read: standard input may be the text being restored.
int DosRestorePlatform::read_key() {
  if (!dos::set_raw_mode(dos::stderr_handle, true)) return -1;
  dos::Result<uint16_t> got = dos::read(dos::stderr_handle, key_, 1);
  bool back = dos::set_raw_mode(dos::stderr_handle, false).ok();
  // A console that gives no key will never give one: the question must not wait forever.
  if (!back || !got || *got != 1) return -1;
  return key_[0];
}

uint32_t DosRestorePlatform::clock_hundredths() {
  dos::Time t = dos::get_time();
  return ((uint32_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

bool DosRestorePlatform::find(bool first, const char* pattern, uint8_t attributes,
                              FoundFile& found) {
  // The per-file loop keeps its own search in its own transfer area; ours lives here.
  dos::FarPtr outer = dos::get_dta();
  dos::set_dta(dos::far_of(dta_));
  dos::Status status = first ? dos::find_first(pattern, attributes) : dos::find_next();
  dos::set_dta(outer);
  if (!status) return false;
  dos::FindRecord record(dos::far_of(dta_));
  found.attributes = record.attribute();
  found.size = record.file_size();
  found.stamp = Stamp{record.date(), record.time()};
  uint8_t i = 0;
  for (; size_t(i) + 1 < sizeof found.name && record.name_char(i) != 0; ++i)
    found.name[i] = char(record.name_char(i));
  found.name[i] = 0;
  return true;
}

std::optional<FoundFile> DosRestorePlatform::lookup(const char* path) {
  FoundFile found;
  if (!find(true, path, dos::attr::hidden | dos::attr::system | dos::attr::directory, found))
    return std::nullopt;
  return found;
}

bool DosRestorePlatform::is_device(const char* path) {
  dos::Result<uint16_t> h = dos::open(path, dos::open_mode::read);
  if (!h) return false;
  dos::Result<uint16_t> info = dos::get_device_info(*h);
  (void)dos::close(*h);
  return info && (*info & dos::device_info::is_device) != 0;
}

bool DosRestorePlatform::find_first(const char* pattern, FoundFile& found) {
  return find(true, pattern, dos::attr::hidden | dos::attr::system, found);
}

bool DosRestorePlatform::find_next(FoundFile& found) {
  return find(false, nullptr, 0, found);
}

dos::Result<uint16_t> DosRestorePlatform::open(const char* path, bool for_writing) {
  return dos::open(path, for_writing ? dos::open_mode::read_write : dos::open_mode::read);
}

dos::Result<uint16_t> DosRestorePlatform::create_new(const char* path) {
  return dos::create_new(path, 0);
}

dos::Result<uint16_t> DosRestorePlatform::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return dos::read(handle, buffer, count);
}

WriteOutcome DosRestorePlatform::write(uint16_t handle, std::span<const uint8_t> bytes) {
  if (buffered_ > 0 && handle != buffered_handle_) {
    if (WriteOutcome w = flush(buffered_handle_); w != WriteOutcome::ok) return w;
  }
  buffered_handle_ = handle;
  while (!bytes.empty()) {
    uint16_t n = uint16_t(std::min<size_t>(bytes.size(), buffers_.size - buffered_));
    dos::copy_to_far(buffers_.output() + buffered_, bytes.data(), n);
    buffered_ = uint16_t(buffered_ + n);
    bytes = bytes.subspan(n);
    if (buffered_ == buffers_.size) {
      if (WriteOutcome w = flush(handle); w != WriteOutcome::ok) return w;
    }
  }
  return WriteOutcome::ok;
}

WriteOutcome DosRestorePlatform::flush(uint16_t handle) {
  if (buffered_ == 0 || handle != buffered_handle_) return WriteOutcome::ok;
  uint16_t n = buffered_;
  buffered_ = 0;
  dos::Result<uint16_t> wrote = dos::write_far(handle, buffers_.output(), n);
  if (!wrote) return WriteOutcome::failed;
  // A console in cooked mode stops writing at ^Z, so it stops just before one; any other short
  // write (a full disk, a device that took less) is a failed write.
  if (*wrote < n) {
    const bool at_ctrl_z = dos::peek8(buffers_.output() + *wrote) == 0x1A;
    return handle == dos::stdout_handle && stdout_cooked_device_ && at_ctrl_z
               ? WriteOutcome::stopped_at_ctrl_z
               : WriteOutcome::failed;
  }
  return WriteOutcome::ok;
}

dos::Status DosRestorePlatform::seek(uint16_t handle, uint32_t offset) {
  dos::Result<uint32_t> at = dos::seek(handle, int32_t(offset), dos::SeekOrigin::start);
  if (!at) return at.error();
  return {};
}

dos::Status DosRestorePlatform::truncate(uint16_t handle) {
  return dos::truncate(handle);
}

dos::Status DosRestorePlatform::set_stamp(uint16_t handle, Stamp stamp) {
  return dos::set_file_time(handle, dos::FileTime{stamp.time, stamp.date});
}

dos::Status DosRestorePlatform::close(uint16_t handle) {
  return dos::close(handle);
}
dos::Status DosRestorePlatform::remove(const char* path) {
  return dos::remove(path);
}
dos::Status DosRestorePlatform::rename(const char* from, const char* to) {
  return dos::rename(from, to);
}

// The drive of the path: of its canonical form from version 3 on, else its drive letter, else
// the current drive.
std::optional<uint32_t> DosRestorePlatform::free_bytes(const char* path) {
  uint8_t drive = 0;
  if (dos_major_ >= 3 && dos::canonical_name(path, canonical_) && is_ascii_letter(canonical_[0]) &&
      canonical_[1] == ':')
    drive = uint8_t(ascii_upper(canonical_[0]) - 'A' + 1);
  else if (is_ascii_letter(path[0]) && path[1] == ':')
    drive = uint8_t(ascii_upper(path[0]) - 'A' + 1);
  dos::Result<dos::DiskFree> space = dos::disk_free(drive);
  if (!space) return std::nullopt;
  uint64_t free = uint64_t(space.value().cluster_bytes()) * space.value().free_clusters;
  return uint32_t(free > 0xFFFFFFFFu ? 0xFFFFFFFFu : free);
}

}  // namespace kez
