// Directories and drives group: current drive (0Eh, 19h), directories (39h, 3Ah, 3Bh, 47h),
// free space (36h), the canonical name (60h) and name parsing into an FCB (29h).
#include "dos/vm/fcb.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"

namespace vm {

namespace {

void select_drive(Machine& m, Regs& r) {  // 0Eh: AL = the number of drive letters
  DosIo& io = dos_io(m);
  if (io.drive(r.dl)) io.set_current_drive(r.dl);
  r.al = DosIo::drive_letters;
}

void current_drive(Machine& m, Regs& r) {
  r.al = dos_io(m).current_drive();
}  // 19h

// 47h: the path without the drive and the leading "\", upper case as DOS keeps it.
void current_directory(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  Result<uint8_t> drive = io.drive_of_number(r.dl);
  if (!drive) return fail(r, drive.error());
  std::string path = io.drive(drive.value())->current_directory().substr(0, 63);
  m.memory().write_string(FarPtr{r.si, r.ds}, path);
  r.ax = 0x0100;
  succeed(r);
}

using DirectoryOp = Status (fs::FileSystem::*)(std::string_view);

void on_directory(Machine& m, Regs& r, DirectoryOp op, bool writing) {
  DosIo& io = dos_io(m);
  Result<DosIo::Route> at = io.route(name_at(m, r.ds, r.dx));
  if (!at) return fail(r, at.error());
  const DosIo::Route& route = at.value();
  answer(r, io.guarded(route.drive, writing, [&] { return (route.fs->*op)(route.rest); }));
}

void make_directory(Machine& m, Regs& r) {  // 39h
  on_directory(m, r, &fs::FileSystem::make_directory, true);
}
void remove_directory(Machine& m, Regs& r) {  // 3Ah
  on_directory(m, r, &fs::FileSystem::remove_directory, true);
}
void change_directory(Machine& m, Regs& r) {  // 3Bh
  on_directory(m, r, &fs::FileSystem::change_directory, false);
}

// 36h answers AX = FFFFh for a drive that does not exist or fails, without the carry flag; the
// extended error tells which.
void free_space(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  Result<uint8_t> drive = io.drive_of_number(r.dl);
  if (!drive) {
    r.ax = 0xFFFF;
    note_error(drive.error());
    return;
  }
  fs::FileSystem* fs = io.drive(drive.value());
  Result<fs::DiskSpace> space = io.guarded(drive.value(), false, [&] { return fs->free_space(); });
  if (!space) {
    r.ax = 0xFFFF;
    note_error(space.error());
    return;
  }
  r.ax = space.value().sectors_per_cluster;
  r.bx = space.value().free_clusters;
  r.cx = space.value().bytes_per_sector;
  r.dx = space.value().total_clusters;
}

// 60h: "D:\PATH\NAME.EXT"; a device is "D:/NAME", as DOS writes it.
void canonical_name(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  std::string name = name_at(m, r.ds, r.si);
  Result<DosIo::Route> at = io.route(name);
  if (!at) return fail(r, Error::invalid_drive);
  const DosIo::Route& route = at.value();
  std::string drive = route.fs->host_rules() ? "" : std::string(1, char('A' + route.drive)) + ":";
  std::string out;
  Result<std::optional<std::string>> device = route.fs->device_name(route.rest);
  if (device && device.value()) {
    out = drive + "/" + *device.value();
  } else {
    Result<std::string> c = route.fs->canonical(route.rest);
    if (!c) return fail(r, c.error());
    out = drive + c.value();
  }
  m.memory().write_string(FarPtr{r.di, r.es}, out.substr(0, 127));
  r.ax = 0;
  succeed(r);
}

void parse_name(Machine& m, Regs& r) {  // 29h
  FcbParse parsed = parse_fcb_name(m.memory(), FarPtr{r.si, r.ds}, FarPtr{r.di, r.es}, r.al,
                                   [&m](uint8_t drive) { return m.drive_exists(drive); });
  r.al = parsed.result;
  r.ds = parsed.stop.seg;
  r.si = parsed.stop.off;
}

constexpr KernelFunction functions[] = {
    {0x0E, KernelFunction::any_al, select_drive},
    {0x19, KernelFunction::any_al, current_drive},
    {0x29, KernelFunction::any_al, parse_name},
    {0x36, KernelFunction::any_al, free_space},
    {0x39, KernelFunction::any_al, make_directory},
    {0x3A, KernelFunction::any_al, remove_directory},
    {0x3B, KernelFunction::any_al, change_directory},
    {0x47, KernelFunction::any_al, current_directory},
    {0x60, KernelFunction::any_al, canonical_name},
};

}  // namespace

const KernelGroup directories_group{"directories", functions, nullptr};

}  // namespace vm
