// Files group: handles (3Ch to 46h, 5Ah, 5Bh), names (41h, 43h, 56h), date and time (57h), and
// find first / find next into the disk transfer area (1Ah, 2Fh, 4Eh, 4Fh). The machine's
// DosIo is installed here, with the system drive and the program-file reader.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dos/vm/fs/dos_names.h"
#include "dos/vm/fs/memory_drive_fs.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/kernel/io_groups.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

// The full name of what a handle names, for messages and the environment trailer.
std::string full_name(const DosIo::Route& at) {
  Result<std::string> c = at.fs->canonical(at.rest);
  std::string path = c ? c.value() : at.rest;
  if (at.fs->host_rules()) return path;
  return std::string(1, char('A' + at.drive)) + ":" + path;
}

OpenFile device_entry(Device d, uint8_t mode, std::string name) {
  OpenFile f;
  f.device = d;
  f.mode = mode;
  f.info = DosIo::device_info(d);
  f.name = std::move(name);
  return f;
}

// A device named by the program, after the check that its directory exists.
Result<std::optional<Device>> named_device(const DosIo::Route& at) {
  Result<std::optional<std::string>> name = at.fs->device_name(at.rest);
  if (!name) return name.error();
  if (!name.value()) return std::optional<Device>();
  return DosIo::device_named(*name.value());
}

OpenFile file_entry(const DosIo::Route& at, std::shared_ptr<fs::File> file, uint8_t mode) {
  OpenFile f;
  // A character device of the host (HostFs: /dev/null, a terminal) is a device to programs.
  f.info = file->is_character_device()
               ? uint16_t(info_bits::device | info_bits::not_eof)
               : uint16_t((at.drive & info_bits::file_drive_mask) | info_bits::file_not_written);
  f.file = std::move(file);
  f.drive = at.drive;
  f.mode = mode;
  f.name = full_name(at);
  return f;
}

enum class CreateKind { truncate, must_be_new };

Result<uint16_t> create_named(Machine& m, std::string_view name, uint8_t attributes,
                              CreateKind kind) {
  DosIo& io = dos_io(m);
  Result<DosIo::Route> at = io.route(name);
  if (!at) return at.error();
  Result<std::optional<Device>> device = named_device(at.value());
  if (!device) return device.error();
  if (device.value()) {
    return io.add_handle(device_entry(*device.value(), open_access::read_write, std::string(name)));
  }
  const DosIo::Route& route = at.value();
  Result<std::shared_ptr<fs::File>> file = io.guarded(route.drive, true, [&] {
    return route.fs->create(route.rest, attributes, kind == CreateKind::must_be_new);
  });
  if (!file) return file.error();
  OpenFile entry = file_entry(route, file.value(), open_access::read_write);
  entry.stamp_time = true;
  return io.add_handle(std::move(entry));
}

void create(Machine& m, Regs& r) {  // 3Ch
  answer_ax(r, create_named(m, name_at(m, r.ds, r.dx), r.cl, CreateKind::truncate));
}

void create_new(Machine& m, Regs& r) {  // 5Bh
  answer_ax(r, create_named(m, name_at(m, r.ds, r.dx), r.cl, CreateKind::must_be_new));
}

// 5Ah: the name is eight hexadecimal digits taken from the clock, tried until one is new; the
// directory gets its "\" when the caller left it out.
void create_temporary(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  std::string dir = name_at(m, r.ds, r.dx);
  if (!dir.empty() && !fs::is_separator(dir.back()) && dir.back() != ':') {
    dir += io.host_rules() ? '/' : '\\';
  }
  uint32_t seed = uint32_t(io.clock().peek());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", seed + uint32_t(attempt) * 0x9E3779B1u);
    std::string path = dir + name;
    Result<uint16_t> handle = create_named(m, path, r.cl, CreateKind::must_be_new);
    if (handle.error() == Error::file_exists) continue;
    if (handle) m.memory().write_string(FarPtr{r.dx, r.ds}, path);
    return answer_ax(r, handle);
  }
  fail(r, Error::file_exists);
}

void open(Machine& m, Regs& r) {  // 3Dh
  DosIo& io = dos_io(m);
  uint8_t access = r.al & open_access::mask;
  if (access > open_access::read_write) return fail(r, Error::invalid_access);
  std::string name = name_at(m, r.ds, r.dx);
  Result<DosIo::Route> at = io.route(name);
  if (!at) return fail(r, at.error());
  Result<std::optional<Device>> device = named_device(at.value());
  if (!device) return fail(r, device.error());
  if (device.value()) {
    return answer_ax(r, io.add_handle(device_entry(*device.value(), r.al, std::string(name))));
  }
  const DosIo::Route& route = at.value();
  fs::Access how = access == open_access::read    ? fs::Access::read
                   : access == open_access::write ? fs::Access::write
                                                  : fs::Access::read_write;
  Result<std::shared_ptr<fs::File>> file =
      io.guarded(route.drive, false, [&] { return route.fs->open(route.rest, how); });
  if (!file) return fail(r, file.error());
  answer_ax(r, io.add_handle(file_entry(route, file.value(), r.al)));
}

void close(Machine& m, Regs& r) {
  answer(r, dos_io(m).close_handle(r.bx));
}  // 3Eh

void read(Machine& m, Regs& r) {  // 3Fh
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  answer_ax(r, io.read(*f, FarPtr{r.dx, r.ds}, r.cx));
}

void write(Machine& m, Regs& r) {  // 40h
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  answer_ax(r, io.write(*f, FarPtr{r.dx, r.ds}, r.cx));
}

void remove(Machine& m, Regs& r) {  // 41h
  DosIo& io = dos_io(m);
  Result<DosIo::Route> at = io.route(name_at(m, r.ds, r.dx));
  if (!at) return fail(r, at.error());
  Result<std::optional<Device>> device = named_device(at.value());
  if (!device) return fail(r, device.error());
  if (device.value()) return fail(r, Error::access_denied);
  const DosIo::Route& route = at.value();
  answer(r, io.guarded(route.drive, true, [&] { return route.fs->remove(route.rest); }));
}

// 42h: the position may be put before the start of a file, as DOS allows; reading or writing
// there fails.
void seek(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  if (r.al > 2) return fail(r, Error::invalid_function);
  int64_t offset = int32_t(uint32_t(r.cx) << 16 | r.dx);
  // A device, DOS's own or the host's (a terminal, a pipe), has no position.
  if (f->is_device() || (f->info & info_bits::device)) {
    r.ax = r.dx = 0;
    return succeed(r);
  }
  int64_t base = r.al == 0 ? 0 : r.al == 1 ? int64_t(f->position) : int64_t(f->file->size());
  f->position = uint32_t(base + offset);
  r.ax = uint16_t(f->position);
  r.dx = uint16_t(f->position >> 16);
  succeed(r);
}

void attributes(Machine& m, Regs& r) {  // 4300h, 4301h
  DosIo& io = dos_io(m);
  if (r.al > 1) return fail(r, Error::invalid_function);
  Result<DosIo::Route> at = io.route(name_at(m, r.ds, r.dx));
  if (!at) return fail(r, at.error());
  Result<std::optional<Device>> device = named_device(at.value());
  if (!device) return fail(r, device.error());
  if (device.value()) return fail(r, Error::file_not_found);
  const DosIo::Route& route = at.value();
  if (r.al == 0) {
    Result<uint8_t> a =
        io.guarded(route.drive, false, [&] { return route.fs->attributes(route.rest); });
    if (!a) return fail(r, a.error());
    r.cx = a.value();
    r.ax = a.value();
    return succeed(r);
  }
  uint8_t wanted = r.cl;
  if (r.ch != 0) return fail(r, Error::access_denied);
  answer(r, io.guarded(route.drive, true,
                       [&] { return route.fs->set_attributes(route.rest, wanted); }));
}

void duplicate(Machine& m, Regs& r) {
  answer_ax(r, dos_io(m).duplicate(r.bx));
}  // 45h

void force_duplicate(Machine& m, Regs& r) {  // 46h
  answer(r, dos_io(m).force_duplicate(r.bx, r.cx));
}

void rename(Machine& m, Regs& r) {  // 56h
  DosIo& io = dos_io(m);
  Result<DosIo::Route> from = io.route(name_at(m, r.ds, r.dx));
  Result<DosIo::Route> to = io.route(name_at(m, r.es, r.di));
  if (!from) return fail(r, from.error());
  if (!to) return fail(r, to.error());
  if (from.value().drive != to.value().drive) return fail(r, Error::not_same_device);
  const DosIo::Route& a = from.value();
  const DosIo::Route& b = to.value();
  answer(r, io.guarded(a.drive, true, [&] { return a.fs->rename(a.rest, b.rest); }));
}

void file_time(Machine& m, Regs& r) {  // 5700h, 5701h
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  if (r.al > 1) return fail(r, Error::invalid_function);
  if (f->is_device()) {
    // Devices have no directory entry: they report the time of now and keep nothing.
    if (r.al == 0) {
      fs::FileTime now = dos_time_of_clock(io.clock().peek());
      r.cx = now.time;
      r.dx = now.date;
    }
    return succeed(r);
  }
  if (r.al == 0) {
    fs::FileTime when = f->file->time();
    r.cx = when.time;
    r.dx = when.date;
    return succeed(r);
  }
  fs::FileTime when{r.cx, r.dx};
  f->stamp_time = false;  // the time the program set stays
  answer(r, io.guarded(f->drive, true, [&] { return f->file->set_time(when); }));
}

// 71A6h: the long-name call that tells a program which file a handle is (volume serial and
// file index, as two names of one file answer the same). Here the host's device and inode
// stand for them; a handle of a DOS device or of a file without a host file has none.
void file_information(Machine& m, Regs& r) {
  DosIo& io = dos_io(m);
  OpenFile* f = io.open_file(r.bx);
  if (!f) return fail(r, Error::invalid_handle);
  std::optional<fs::FileIdentity> id;
  if (!f->is_device() && !f->file->is_character_device()) id = f->file->identity();
  if (!id) return fail(r, Error::invalid_function);
  dos::FileInformation info{};
  info.attributes = dos::attr::archive;
  info.volume_serial = uint32_t(id->device ^ (id->device >> 32));
  uint64_t size = f->file->size();
  info.size_high = uint32_t(size >> 32);
  info.size_low = uint32_t(size);
  info.links = id->links;
  info.index_high = uint32_t(id->inode >> 32);
  info.index_low = uint32_t(id->inode);
  m.memory().write(FarPtr{r.dx, r.ds}, &info, sizeof info);
  succeed(r);
}

// ---- Find ----

// The reserved bytes of the find record: the drive (1 = A), the pattern in FCB form, the
// attributes, and where the search stands (the file system's search number and next entry).
constexpr uint16_t reserved_drive = 0, reserved_pattern = 1, reserved_attributes = 12;
constexpr uint16_t reserved_next = 13, reserved_search = 15;
constexpr uint8_t device_search = 0;  // a device was found by name: nothing follows it

void write_found(Machine& m, const fs::DirEntry& e) {
  FindRecord record(m.dta(), MemoryAccess{&m.memory()});
  record.set_attribute(e.attributes);
  record.set_time(e.when.time);
  record.set_date(e.when.date);
  record.set_file_size(e.size);
  // The field holds 8.3 and its NUL; a longer host name is cut to fit.
  std::string name = e.name.substr(0, FindRecord::name_capacity - 1);
  m.memory().fill(record.name(), 0, FindRecord::name_capacity);
  m.memory().write(record.name(), name.data(), name.size());
}

void write_search(Machine& m, uint8_t drive, std::string_view pattern, uint8_t attributes,
                  fs::FindState state) {
  Memory& mem = m.memory();
  FarPtr dta = m.dta();
  mem.write8(dta + reserved_drive, uint8_t(drive + 1));
  fs::FcbName fcb = fs::fcb_form(fs::dos_upper(pattern.substr(0, 12)));
  mem.write(dta + reserved_pattern, fcb.data(), fcb.size());
  mem.write8(dta + reserved_attributes, attributes);
  mem.write16(dta + reserved_next, state.next);
  mem.write16(dta + reserved_search, state.search);
}

void find_first(Machine& m, Regs& r) {  // 4Eh
  DosIo& io = dos_io(m);
  std::string pattern = name_at(m, r.ds, r.dx);
  uint8_t wanted = r.cl;
  Result<DosIo::Route> at = io.route(pattern);
  if (!at) return fail(r, at.error());
  const DosIo::Route& route = at.value();
  // The last component, split as the drives split paths: a trail byte 5Ch is no separator.
  fs::SplitPath parts = fs::split_path(route.rest);
  std::string leaf = parts.components.empty() ? std::string() : parts.components.back();
  if (!fs::has_wildcards(leaf)) {
    Result<std::optional<Device>> device = named_device(route);
    if (!device) return fail(r, device.error());
    if (device.value()) {
      fs::FileTime now = dos_time_of_clock(io.clock().peek());
      write_found(m, fs::DirEntry{fs::dos_upper(leaf.substr(0, leaf.find('.'))), 0x40, 0, now});
      write_search(m, route.drive, leaf, wanted, fs::FindState{device_search, 0});
      r.ax = 0;
      return succeed(r);
    }
  }
  fs::DirEntry found;
  Result<fs::FindState> state = io.guarded(
      route.drive, false, [&] { return route.fs->find_first(route.rest, wanted, found); });
  if (!state) return fail(r, state.error());
  write_found(m, found);
  write_search(m, route.drive, leaf, wanted, state.value());
  r.ax = 0;
  succeed(r);
}

void find_next(Machine& m, Regs& r) {  // 4Fh
  DosIo& io = dos_io(m);
  Memory& mem = m.memory();
  FarPtr dta = m.dta();
  uint8_t drive = uint8_t(mem.read8(dta + reserved_drive) - 1);
  fs::FindState state{mem.read16(dta + reserved_search), mem.read16(dta + reserved_next)};
  fs::FileSystem* fs = io.host_rules() ? io.drive(2) : io.drive(drive);
  if (!fs || state.search == device_search) return fail(r, Error::no_more_files);
  fs::DirEntry found;
  Status s = io.guarded(drive, false, [&] { return fs->find_next(state, found); });
  if (!s) return fail(r, s.error());
  write_found(m, found);
  mem.write16(dta + reserved_next, state.next);
  r.ax = 0;
  succeed(r);
}

void set_dta(Machine& m, Regs& r) {
  m.set_dta(FarPtr{r.dx, r.ds});
}  // 1Ah

void get_dta(Machine& m, Regs& r) {  // 2Fh
  r.es = m.dta().seg;
  r.bx = m.dta().off;
}

// 71h: this DOS has no long names. It answers every long-name function as DOS without them
// does, AL = 00h with carry set, so programs that try 714Eh first fall back to 4Eh.
void long_names_absent(Machine&, Regs& r) {
  r.ax = 0x7100;
  r.set_carry(true);
}

// ---- Setup ----

ProgramFileRead read_program_file(Machine& m, std::string_view path) {
  DosIo& io = dos_io(m);
  // Under host rules the system's own programs are still found on the system drive.
  bool system_drive = path.size() >= 2 && path[1] == ':' &&
                      std::toupper(static_cast<unsigned char>(path[0])) ==
                          std::toupper(static_cast<unsigned char>(m.settings().system_drive));
  if (io.host_rules() && system_drive) return m.read_system_drive_file(path);
  Result<DosIo::Route> at = io.route(path);
  if (!at) return ProgramFileRead{at.error(), {}, {}};
  const DosIo::Route& route = at.value();
  Result<std::shared_ptr<fs::File>> file =
      io.guarded(route.drive, false, [&] { return route.fs->open(route.rest, fs::Access::read); });
  if (!file) return ProgramFileRead{file.error(), {}, {}};
  std::vector<uint8_t> bytes(file.value()->size());
  Result<uint32_t> n = file.value()->read(0, bytes);
  (void)file.value()->close();
  if (!n) return ProgramFileRead{n.error(), {}, {}};
  bytes.resize(n.value());
  return ProgramFileRead{Error::none, std::move(bytes), full_name(route)};
}

void setup(Machine& m) {
  auto owned = std::make_unique<DosIo>(m);
  DosIo& io = *owned;
  m.set_process_files(std::move(owned));
  char system = char(std::toupper(static_cast<unsigned char>(m.settings().system_drive)));
  io.mount(system, std::make_unique<fs::MemoryDriveFs>(
                       [&m](std::string_view name) { return m.system_file(name); },
                       [&m] { return m.system_file_names(); }));
  io.set_current_drive(uint8_t(system - 'A'));
  m.set_drive_checker([&io](uint8_t number) {
    return number >= 1 && number <= DosIo::drive_letters && io.drive(uint8_t(number - 1));
  });
  m.set_program_file_reader(read_program_file);
}

constexpr KernelFunction functions[] = {
    {0x1A, KernelFunction::any_al, set_dta},
    {0x2F, KernelFunction::any_al, get_dta},
    {0x3C, KernelFunction::any_al, create},
    {0x3D, KernelFunction::any_al, open},
    {0x3E, KernelFunction::any_al, close},
    {0x3F, KernelFunction::any_al, read},
    {0x40, KernelFunction::any_al, write},
    {0x41, KernelFunction::any_al, remove},
    {0x42, KernelFunction::any_al, seek},
    {0x43, KernelFunction::any_al, attributes},
    {0x45, KernelFunction::any_al, duplicate},
    {0x46, KernelFunction::any_al, force_duplicate},
    {0x4E, KernelFunction::any_al, find_first},
    {0x4F, KernelFunction::any_al, find_next},
    {0x56, KernelFunction::any_al, rename},
    {0x57, KernelFunction::any_al, file_time},
    {0x5A, KernelFunction::any_al, create_temporary},
    {0x5B, KernelFunction::any_al, create_new},
    {0x71, 0xA6, file_information},
    {0x71, KernelFunction::any_al, long_names_absent},
};

}  // namespace

const KernelGroup files_group{"files", functions, setup};

}  // namespace vm
