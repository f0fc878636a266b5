// Devices group: IOCTL 4400h/4401h (device information, raw and cooked mode), 4406h/4407h
// (input and output status), 4408h (removable media) and 440Dh with 0866h/0846h (the volume
// serial number and label of a drive).
#include <algorithm>

#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"

namespace vm {

namespace {

void get_device_info(Machine& m, Regs& r) {  // 4400h
  OpenFile* f = dos_io(m).open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  r.dx = f->info;
  succeed(r);
}

// 4401h: of a device only the raw bit can be changed; a file keeps its information.
void set_device_info(Machine& m, Regs& r) {
  OpenFile* f = dos_io(m).open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  if (r.dh != 0) return fail(r, Error::invalid_data);
  if (f->info & info_bits::device) {
    f->info = uint16_t((f->info & ~info_bits::raw) | (r.dl & info_bits::raw));
  }
  succeed(r);
}

// 4406h: AL = FFh when input is ready (a key is waiting, a file is not at its end).
void input_status(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  bool ready = false;
  if (f->device == Device::con) {
    ready = io.console_key_ready();
  } else if (!f->is_device()) {
    ready = f->file && f->position < f->file->size();
  }
  r.al = ready ? 0xFF : 0x00;
  succeed(r);
}

void output_status(Machine& m, Regs& r) {  // 4407h: output is always ready
  if (!dos_io(m).open_file(r.bx)) return fail(r, Error::invalid_handle);
  r.al = 0xFF;
  succeed(r);
}

// 4408h: AX = 0 for removable media; the drives on host folders are fixed disks.
void removable(Machine& m, Regs& r) {
  Result<uint8_t> drive = dos_io(m).drive_of_number(r.bl);
  if (!drive) return fail(r, drive.error());
  r.ax = 1;
  succeed(r);
}

// The buffer of 440Dh: info level, serial number, label (11 bytes), file system (8 bytes).
constexpr uint16_t media_serial = 2, media_label = 6, media_fs_type = 17;
constexpr uint8_t category_disk = 0x08, minor_get_media_id = 0x66, minor_set_media_id = 0x46;

void padded(Memory& mem, FarPtr at, const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  mem.write(at, field.data(), field.size());
}

std::string field(Memory& mem, FarPtr at, size_t width) {
  std::string text(width, ' ');
  mem.read(at, text.data(), width);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void generic_ioctl(Machine& m, Regs& r) {  // 440Dh
  DosIo& io = dos_io(m);
  // Media IDs came with DOS 4.
  if (m.settings().dos_version.major < 4 || r.ch != category_disk || io.host_rules()) {
    return fail(r, Error::invalid_function);
  }
  if (r.cl != minor_get_media_id && r.cl != minor_set_media_id) {
    return fail(r, Error::invalid_function);
  }
  Result<uint8_t> drive = io.drive_of_number(r.bl);
  if (!drive) return fail(r, drive.error());
  fs::FileSystem* fs = io.drive(drive.value());
  Memory& mem = m.memory();
  FarPtr buffer{r.dx, r.ds};
  if (r.cl == minor_get_media_id) {
    Result<fs::MediaId> id = io.guarded(drive.value(), false, [&] { return fs->media_id(); });
    if (!id) return fail(r, id.error());
    mem.write16(buffer, 0);
    mem.write32(buffer + media_serial, id.value().serial);
    padded(mem, buffer + media_label, id.value().label, 11);
    padded(mem, buffer + media_fs_type, id.value().fs_type, 8);
    return succeed(r);
  }
  fs::MediaId id{mem.read32(buffer + media_serial), field(mem, buffer + media_label, 11),
                 field(mem, buffer + media_fs_type, 8)};
  Status s = io.guarded(drive.value(), true, [&] { return fs->set_media_id(id); });
  if (!s) return fail(r, s.error());
  succeed(r);
}

constexpr KernelFunction functions[] = {
    {0x44, 0x00, get_device_info}, {0x44, 0x01, set_device_info}, {0x44, 0x06, input_status},
    {0x44, 0x07, output_status},   {0x44, 0x08, removable},       {0x44, 0x0D, generic_ioctl},
};

}  // namespace

const KernelGroup devices_group{"devices", functions, nullptr};

}  // namespace vm
