#include "dos/api/files.h"

#include "dos/api/call.h"

namespace dos {

using namespace call_detail;

namespace {

Result<uint16_t> named_handle_call(uint16_t ax, const char* name, uint16_t cx) {
  Regs r = call(ax);
  r.cx = cx;
  point_ds_dx(r, far_of(name));
  return ax_or_error(int21(r));
}

Status named_call(uint16_t ax, const char* name) {
  Regs r = call(ax);
  point_ds_dx(r, far_of(name));
  return status_of(int21(r));
}

Result<uint16_t> transfer(uint16_t ax, uint16_t handle, FarPtr buffer, uint16_t count) {
  Regs r = call(ax);
  r.bx = handle;
  r.cx = count;
  point_ds_dx(r, buffer);
  return ax_or_error(int21(r));
}

}  // namespace

Result<uint16_t> create(const char* name, uint8_t attributes) {
  return named_handle_call(0x3C00, name, attributes);
}

Result<uint16_t> create_new(const char* name, uint8_t attributes) {
  return named_handle_call(0x5B00, name, attributes);
}

Result<uint16_t> create_temp(char* path, uint8_t attributes) {
  return named_handle_call(0x5A00, path, attributes);
}

Result<uint16_t> open(const char* name, uint8_t mode) {
  return named_handle_call(uint16_t(0x3D00 | mode), name, 0);
}

Status close(uint16_t handle) {
  Regs r = call(0x3E00);
  r.bx = handle;
  return status_of(int21(r));
}

Result<uint16_t> read(uint16_t handle, void* buffer, uint16_t count) {
  return transfer(0x3F00, handle, far_of(buffer), count);
}

Result<uint16_t> read_far(uint16_t handle, FarPtr buffer, uint16_t count) {
  return transfer(0x3F00, handle, buffer, count);
}

Result<uint16_t> write(uint16_t handle, const void* buffer, uint16_t count) {
  return transfer(0x4000, handle, far_of(buffer), count);
}

Result<uint16_t> write_far(uint16_t handle, FarPtr buffer, uint16_t count) {
  return transfer(0x4000, handle, buffer, count);
}

Status truncate(uint16_t handle) {
  Result<uint16_t> written = transfer(0x4000, handle, FarPtr{0, 0}, 0);
  return written.error();
}

Result<uint32_t> seek(uint16_t handle, int32_t offset, SeekOrigin origin) {
  Regs r = call(uint16_t(0x4200 | uint8_t(origin)));
  r.bx = handle;
  r.cx = uint16_t(uint32_t(offset) >> 16);
  r.dx = uint16_t(uint32_t(offset));
  r = int21(r);
  if (r.carry()) return Error(r.ax);
  return (uint32_t(r.dx) << 16) | r.ax;
}

Result<uint16_t> duplicate(uint16_t handle) {
  Regs r = call(0x4500);
  r.bx = handle;
  return ax_or_error(int21(r));
}

Status force_duplicate(uint16_t handle, uint16_t target) {
  Regs r = call(0x4600);
  r.bx = handle;
  r.cx = target;
  return status_of(int21(r));
}

Result<FileTime> get_file_time(uint16_t handle) {
  Regs r = call(0x5700);
  r.bx = handle;
  r = int21(r);
  if (r.carry()) return Error(r.ax);
  return FileTime{r.cx, r.dx};
}

Status set_file_time(uint16_t handle, FileTime when) {
  Regs r = call(0x5701);
  r.bx = handle;
  r.cx = when.time;
  r.dx = when.date;
  return status_of(int21(r));
}

Status file_information(uint16_t handle, FileInformation& out) {
  Regs r = call(0x71A6);
  r.bx = handle;
  r.set_carry(true);  // a DOS without long-name calls leaves the carry as it was
  point_ds_dx(r, far_of(&out));
  r = int21(r);
  if (r.ax == 0x7100) return Error::invalid_function;  // what such a DOS answers
  return status_of(r);
}

Status remove(const char* name) {
  return named_call(0x4100, name);
}

Status rename(const char* old_name, const char* new_name) {
  Regs r = call(0x5600);
  point_ds_dx(r, far_of(old_name));
  FarPtr target = far_of(new_name);
  r.es = target.seg;
  r.di = target.off;
  return status_of(int21(r));
}

Result<uint16_t> get_attributes(const char* name) {
  Regs r = call(0x4300);
  point_ds_dx(r, far_of(name));
  r = int21(r);
  if (r.carry()) return Error(r.ax);
  return r.cx;
}

Status set_attributes(const char* name, uint16_t attributes) {
  Regs r = call(0x4301);
  r.cx = attributes;
  point_ds_dx(r, far_of(name));
  return status_of(int21(r));
}

Status canonical_name(const char* name, char* out) {
  Regs r = call(0x6000);
  FarPtr in = far_of(name);
  FarPtr to = far_of(out);
  r.ds = in.seg;
  r.si = in.off;
  r.es = to.seg;
  r.di = to.off;
  return status_of(int21(r));
}

ParseAnswer parse_fcb_name(FarPtr text, FarPtr fcb, uint8_t flags) {
  Regs r = call(uint16_t(0x2900 | flags));
  r.ds = text.seg;
  r.si = text.off;
  r.es = fcb.seg;
  r.di = fcb.off;
  r = int21(r);
  return ParseAnswer{r.al, FarPtr{r.si, r.ds}};
}

void set_dta(FarPtr dta) {
  Regs r = call(0x1A00);
  point_ds_dx(r, dta);
  int21(r);
}

FarPtr get_dta() {
  Regs r = int21(call(0x2F00));
  return FarPtr{r.bx, r.es};
}

Status find_first(const char* pattern, uint8_t attributes) {
  Regs r = call(0x4E00);
  r.cx = attributes;
  point_ds_dx(r, far_of(pattern));
  return status_of(int21(r));
}

Status find_next() {
  return status_of(int21(call(0x4F00)));
}

uint8_t get_drive() {
  return int21(call(0x1900)).al;
}

uint8_t set_drive(uint8_t drive) {
  Regs r = call(0x0E00);
  r.dl = drive;
  return int21(r).al;
}

Status get_current_directory(uint8_t drive, char* out) {
  Regs r = call(0x4700);
  r.dl = drive;
  FarPtr to = far_of(out);
  r.ds = to.seg;
  r.si = to.off;
  return status_of(int21(r));
}

Status change_directory(const char* path) {
  return named_call(0x3B00, path);
}
Status make_directory(const char* path) {
  return named_call(0x3900, path);
}
Status remove_directory(const char* path) {
  return named_call(0x3A00, path);
}

Result<DiskFree> disk_free(uint8_t drive) {
  Regs r = call(0x3600);
  r.dl = drive;
  r = int21(r);
  if (r.ax == 0xFFFF) return Error::invalid_drive;
  return DiskFree{r.ax, r.bx, r.cx, r.dx};
}

Result<uint16_t> get_device_info(uint16_t handle) {
  Regs r = call(0x4400);
  r.bx = handle;
  r = int21(r);
  if (r.carry()) return Error(r.ax);
  return r.dx;
}

Status set_device_info(uint16_t handle, uint16_t info) {
  Regs r = call(0x4401);
  r.bx = handle;
  r.dx = uint16_t(info & 0x00FF);
  return status_of(int21(r));
}

Status set_raw_mode(uint16_t handle, bool raw) {
  Result<uint16_t> info = get_device_info(handle);
  if (!info) return info.error();
  if ((*info & device_info::is_device) == 0) return Error::invalid_function;
  uint16_t mode = raw ? uint16_t(*info | device_info::raw) : uint16_t(*info & ~device_info::raw);
  return set_device_info(handle, mode);
}

namespace {

Status media_id_call(uint8_t drive, uint16_t minor, FarPtr buffer) {
  Regs r = call(0x440D);
  r.bl = drive;
  r.cx = minor;
  point_ds_dx(r, buffer);
  return status_of(int21(r));
}

}  // namespace

Status get_media_id(uint8_t drive, MediaId& out) {
  return media_id_call(drive, 0x0866, far_of(&out));
}

Status set_media_id(uint8_t drive, const MediaId& id) {
  return media_id_call(drive, 0x0846, far_of(&id));
}

}  // namespace dos
