#include "dos/vm/kernel/io.h"

#include <algorithm>
#include <cctype>

#include "dos/api/shift_jis.h"
#include "dos/vm/bios/bios.h"
#include "dos/vm/fs/dos_names.h"
#include "dos/vm/kernel/kernel.h"
#include "dos/vm/views.h"

namespace vm {

namespace {

constexpr uint8_t free_handle = 0xFF;
constexpr size_t sft_aux = 0, sft_con = 1, sft_prn = 2;

// Where a disk error happened, for the INT 24h flags in AH.
constexpr uint8_t critical_area_data = 0x06;
constexpr uint8_t critical_fail_allowed = 0x08;
constexpr uint8_t critical_retry_allowed = 0x10;
constexpr uint8_t critical_abort = 2, critical_retry = 1;

}  // namespace

DosIo::DosIo(Machine& m)
    : m_(m),
      console_(std::make_unique<HostConsoleOutput>()),
      keys_(std::make_unique<TerminalKeys>()),
      clock_(std::make_unique<HostClock>()) {
  keys_->attach_clock(clock_.get());
  // A block device header for BP:SI of INT 24h: attribute word 0 says "block device".
  block_device_header_ = m.allocate_dos_data(18);
  m.memory().write_far(block_device_header_, FarPtr{0xFFFF, 0xFFFF});
  m.memory().write16(block_device_header_ + 4, 0x0000);
}

DosIo::~DosIo() = default;

// ---- Drives ----

void DosIo::mount(char letter, std::unique_ptr<fs::FileSystem> fs) {
  uint8_t index = uint8_t(std::toupper(static_cast<unsigned char>(letter)) - 'A');
  if (index < drive_letters) drives_[index] = std::move(fs);
}

void DosIo::unmount(char letter) {
  mount(letter, nullptr);
}

fs::FileSystem* DosIo::drive(uint8_t index) const {
  if (host_) return index == 2 ? host_.get() : nullptr;
  return index < drive_letters ? drives_[index].get() : nullptr;
}

void DosIo::use_host_rules(std::unique_ptr<fs::FileSystem> host) {
  host_ = std::move(host);
  current_drive_ = 2;  // programs that ask see drive C
}

Result<DosIo::Route> DosIo::route(std::string_view name) const {
  if (host_) return Route{host_.get(), 2, std::string(name)};
  uint8_t index = current_drive_;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    index = uint8_t(std::toupper(static_cast<unsigned char>(name[0])) - 'A');
    name.remove_prefix(2);
  }
  fs::FileSystem* fs = drive(index);
  if (!fs) return Error::path_not_found;
  return Route{fs, index, std::string(name)};
}

Result<uint8_t> DosIo::drive_of_number(uint8_t number) const {
  uint8_t index = number == 0 ? current_drive_ : uint8_t(number - 1);
  if (!drive(index)) return Error::invalid_drive;
  return index;
}

// ---- Handles ----

FarPtr DosIo::jft(uint16_t psp) const {
  return m_.job_file_table(psp);
}

int DosIo::sft_index(uint16_t handle) const {
  uint16_t psp = m_.current_psp();
  if (handle >= m_.job_file_table_size(psp)) return -1;
  uint8_t index = m_.memory().read8(jft(psp) + handle);
  if (index >= system_file_table_size || !table_[index].in_use()) return -1;
  return index;
}

OpenFile* DosIo::open_file(uint16_t handle) {
  int index = sft_index(handle);
  return index < 0 ? nullptr : &table_[size_t(index)];
}

Result<uint16_t> DosIo::add_handle(OpenFile entry) {
  uint16_t psp = m_.current_psp();
  Memory& mem = m_.memory();
  uint16_t count = m_.job_file_table_size(psp);
  uint16_t handle = 0;
  while (handle < count && mem.read8(jft(psp) + handle) != free_handle) ++handle;
  if (handle == count) return Error::too_many_open_files;
  auto slot =
      std::find_if(table_.begin(), table_.end(), [](const OpenFile& f) { return !f.in_use(); });
  if (slot == table_.end()) return Error::too_many_open_files;
  entry.references = 1;
  *slot = std::move(entry);
  mem.write8(jft(psp) + handle, uint8_t(slot - table_.begin()));
  return handle;
}

Status DosIo::release(uint8_t index) {
  if (index >= system_file_table_size || !table_[index].in_use()) return Status();
  OpenFile& f = table_[index];
  Status closed;
  if (--f.references == 0) {
    // The host stamps files with its own time; a virtual clock's time has to be set.
    if (f.file && f.stamp_time && clock_->is_virtual()) {
      (void)f.file->set_time(dos_time_of_clock(clock_->peek()));
    }
    if (f.file) closed = f.file->close();
    f = OpenFile{};
  } else if (f.file) {
    closed = f.file->flush();  // DOS writes a file's buffers at the close of any of its handles
  }
  return closed;
}

Status DosIo::close_handle(uint16_t handle) {
  int index = sft_index(handle);
  if (index < 0) return Error::invalid_handle;
  m_.memory().write8(jft(m_.current_psp()) + handle, free_handle);
  return release(uint8_t(index));
}

Result<uint16_t> DosIo::duplicate(uint16_t handle) {
  int index = sft_index(handle);
  if (index < 0) return Error::invalid_handle;
  uint16_t psp = m_.current_psp();
  uint16_t count = m_.job_file_table_size(psp);
  for (uint16_t h = 0; h < count; ++h) {
    if (m_.memory().read8(jft(psp) + h) == free_handle) {
      m_.memory().write8(jft(psp) + h, uint8_t(index));
      ++table_[size_t(index)].references;
      return h;
    }
  }
  return Error::too_many_open_files;
}

Status DosIo::force_duplicate(uint16_t handle, uint16_t target) {
  int index = sft_index(handle);
  uint16_t psp = m_.current_psp();
  if (index < 0 || target >= m_.job_file_table_size(psp)) return Error::invalid_handle;
  if (handle == target) return Status();
  if (sft_index(target) >= 0) (void)close_handle(target);
  m_.memory().write8(jft(psp) + target, uint8_t(index));
  ++table_[size_t(index)].references;
  return Status();
}

void DosIo::inherit(Machine& m, uint16_t parent_psp, uint16_t child_psp) {
  Memory& mem = m.memory();
  uint16_t child_count = m.job_file_table_size(child_psp);
  uint16_t parent_count = m.job_file_table_size(parent_psp);
  for (uint16_t h = 0; h < child_count; ++h) {
    uint8_t index = h < parent_count ? mem.read8(jft(parent_psp) + h) : free_handle;
    bool passes = index < system_file_table_size && table_[index].in_use() &&
                  !(table_[index].mode & open_access::no_inherit);
    mem.write8(jft(child_psp) + h, passes ? index : free_handle);
    if (passes) ++table_[index].references;
  }
}

void DosIo::close_all(Machine& m, uint16_t psp) {
  Memory& mem = m.memory();
  uint16_t count = m.job_file_table_size(psp);
  for (uint16_t h = 0; h < count; ++h) {
    uint8_t index = mem.read8(jft(psp) + h);
    mem.write8(jft(psp) + h, free_handle);
    // The process can no longer hear of it; the user must, rather than find the file short.
    if (Status closed = release(index); !closed) {
      m.diagnostic("a file left open at the end of a process could not be written (DOS error " +
                   std::to_string(closed.error_code()) + ")\n");
    }
  }
}

// Standard input, output and error on CON, auxiliary on AUX, printer on PRN, in the system
// file table entries DOS gives them.
void DosIo::setup_root(Machine& m, uint16_t root_psp) {
  auto device = [](Device d, const char* name, uint16_t references) {
    OpenFile f;
    f.references = references;
    f.device = d;
    f.mode = open_access::read_write;
    f.info = device_info(d);
    f.name = name;
    return f;
  };
  table_[sft_aux] = device(Device::aux, "AUX", 1);
  table_[sft_con] = device(Device::con, "CON", 3);
  table_[sft_prn] = device(Device::prn, "PRN", 1);
  static constexpr uint8_t standard[5] = {sft_con, sft_con, sft_con, sft_aux, sft_prn};
  m.memory().write(jft(root_psp), standard, sizeof standard);
}

// ---- Devices ----

// The words DOS gives: bit 15 comes from the device header (a character device), bit 7 says
// "device", the low bits which one.
uint16_t DosIo::device_info(Device d) {
  using namespace info_bits;
  constexpr uint16_t character = 0x8000;
  switch (d) {
    case Device::con:
      return character | device | not_eof | fast_output | console_out | console_in;
    case Device::nul:
      return character | device | nul;
    case Device::clock:
      return character | device | not_eof | info_bits::clock;
    case Device::aux:
      return character | device | not_eof;
    case Device::prn:
      return character | 0x2800 | device | not_eof;  // output until busy, open and close
    case Device::none:
      break;
  }
  return 0;
}

std::optional<Device> DosIo::device_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Device> names[] = {
      {"CON", Device::con},  {"NUL", Device::nul},  {"AUX", Device::aux},
      {"COM1", Device::aux}, {"COM2", Device::aux}, {"COM3", Device::aux},
      {"COM4", Device::aux}, {"PRN", Device::prn},  {"LPT1", Device::prn},
      {"LPT2", Device::prn}, {"LPT3", Device::prn}, {"CLOCK$", Device::clock},
  };
  for (const auto& [n, d] : names) {
    if (n == name) return d;
  }
  return std::nullopt;
}

// ---- Reading and writing ----

// A position before the start of a file (a seek may put it there) cannot be read or written.
constexpr uint32_t before_start = 0x80000000u;

Result<uint16_t> DosIo::read_bytes(OpenFile& f, std::span<uint8_t> out) {
  if ((f.mode & open_access::mask) == open_access::write) return Error::access_denied;
  if (!f.is_device() && (f.position & before_start)) return Error::access_denied;
  if (out.empty()) return uint16_t(0);
  switch (f.device) {
    case Device::con: {
      if (f.info & info_bits::raw) {
        for (uint8_t& b : out) b = console_key();
        return uint16_t(out.size());
      }
      // Cooked: a whole line is typed (with echo and editing) and handed out piece by piece.
      if (console_line_.empty()) {
        Regs none{};
        console_line_ = read_line(none, 127);
        // The end of redirected keys gives the Ctrl-Z alone, as the end of a file.
        bool ended = line_input_.ended_at_end_of_keys();
        if (!ended) {
          console_line_ += "\r\n";
          write_standard("\n");
        }
      }
      size_t n = std::min(out.size(), console_line_.size());
      std::copy_n(console_line_.begin(), n, out.begin());
      console_line_.erase(0, n);
      return uint16_t(n);
    }
    case Device::none:
      break;
    default:
      return uint16_t(0);  // NUL, AUX, PRN and CLOCK$ have nothing to read
  }
  if (!f.file) return Error::invalid_handle;
  Result<uint32_t> n = guarded(f.drive, false, [&] { return f.file->read(f.position, out); });
  if (!n) return n.error();
  f.position += n.value();
  return uint16_t(n.value());
}

Result<uint16_t> DosIo::write_bytes(OpenFile& f, std::span<const uint8_t> in) {
  if ((f.mode & open_access::mask) == open_access::read) return Error::access_denied;
  if (!f.is_device() && (f.position & before_start)) return Error::access_denied;
  switch (f.device) {
    case Device::con: {
      // Cooked output stops at a Ctrl-Z and reports the short count.
      size_t n = in.size();
      if (!(f.info & info_bits::raw)) {
        n = size_t(std::find(in.begin(), in.end(), uint8_t(0x1A)) - in.begin());
      }
      console_->write(std::string_view(reinterpret_cast<const char*>(in.data()), n));
      return uint16_t(n);
    }
    case Device::none:
      break;
    default:
      return uint16_t(in.size());  // NUL; AUX and PRN have nothing attached
  }
  if (!f.file) return Error::invalid_handle;
  f.info &= uint16_t(~info_bits::file_not_written);
  f.stamp_time = true;
  if (in.empty()) {
    // A write of nothing sets the end of the file at the position.
    Status s = guarded(f.drive, true, [&] { return f.file->resize(f.position); });
    if (!s) return s.error();
    return uint16_t(0);
  }
  Result<uint32_t> n = guarded(f.drive, true, [&] { return f.file->write(f.position, in); });
  if (!n) return n.error();
  f.position += n.value();
  return uint16_t(n.value());
}

// The program's buffer itself, unless it wraps at the end of memory: no copy and no allocation
// on the path of every read and write.
Result<uint16_t> DosIo::read(OpenFile& f, FarPtr buffer, uint16_t count) {
  if (uint32_t at = Memory::linear(buffer); at + count <= Memory::size) {
    return read_bytes(f, {m_.memory().host(at), count});
  }
  std::vector<uint8_t> bytes(count);
  Result<uint16_t> n = read_bytes(f, bytes);
  if (n) m_.memory().write(buffer, bytes.data(), n.value());
  return n;
}

Result<uint16_t> DosIo::write(OpenFile& f, FarPtr buffer, uint16_t count) {
  if (uint32_t at = Memory::linear(buffer); at + count <= Memory::size) {
    return write_bytes(f, {m_.memory().host(at), count});
  }
  std::vector<uint8_t> bytes(count);
  m_.memory().read(buffer, bytes.data(), count);
  return write_bytes(f, bytes);
}

// ---- Console and keyboard ----

uint16_t DosIo::bios_read_key() {
  return m_.bios().dos_read_key();
}

std::optional<uint16_t> DosIo::bios_peek_key() {
  return m_.bios().dos_check_key();
}

uint8_t DosIo::console_key() {
  if (pending_scan_) {
    uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return scan;
  }
  uint16_t key = bios_read_key();
  if ((key & 0xFF) == 0) pending_scan_ = uint8_t(key >> 8);
  return uint8_t(key);
}

bool DosIo::console_key_ready() {
  return pending_scan_ || bios_peek_key();
}

void DosIo::flush_keys() {
  pending_scan_.reset();
  while (bios_peek_key()) (void)bios_read_key();
}

uint8_t DosIo::read_standard() {
  OpenFile* f = open_file(0);
  if (!f) return 0x1A;
  if (f->device == Device::con) return console_key();
  uint8_t byte = 0;
  Result<uint16_t> n = read_bytes(*f, {&byte, 1});
  return n && n.value() == 1 ? byte : uint8_t(0x1A);
}

bool DosIo::standard_input_ready() {
  OpenFile* f = open_file(0);
  if (!f) return false;
  if (f->device == Device::con) return console_key_ready();
  if (f->is_device()) return false;
  return f->file && f->position < f->file->size();
}

void DosIo::write_standard(std::string_view bytes) {
  OpenFile* f = open_file(1);
  if (!f) return;
  if (f->device == Device::con) {
    console_->write(bytes);  // the console functions show every byte, Ctrl-Z included
    return;
  }
  (void)write_bytes(*f, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string DosIo::read_line(Regs& caller, uint8_t capacity) {
  return line_input_.read(*this, caller, capacity);
}

// ---- Ctrl-Break ----

void DosIo::check_break(Regs& caller) {
  if (!break_pending_) {
    if (pending_scan_) return;  // the second half of an extended key is no Ctrl-C
    // DOS looks at the keyboard buffer itself, not through a program's keyboard interrupt.
    std::optional<uint16_t> key = keys_->peek();
    if (!key || (*key & 0xFF) != 0x03) return;
    (void)keys_->take();
  }
  console_->write("^C\r\n");
  take_break(caller);
}

// The handler's IRET lets the interrupted function go on; the default handler ends the process.
void DosIo::take_break(Regs& caller) {
  break_pending_ = 0;
  Regs r = caller;
  m_.interrupt(0x23, r);
}

bool DosIo::take_midnight(int64_t now) {
  int64_t day = now / (int64_t(86400) * 1000000);
  bool passed = last_clock_day_ >= 0 && day != last_clock_day_;
  last_clock_day_ = day;
  return passed;
}

// ---- Critical errors ----

bool DosIo::critical_error(uint8_t drive, bool writing, Error e) {
  // Host code that reads a drive before any program runs (vdos looking for a program file)
  // has no process to ask or to end: the call fails.
  if (Machine::running() != &m_) return false;
  Regs r{};
  r.ah = uint8_t((writing ? 1 : 0) | critical_area_data | critical_fail_allowed |
                 critical_retry_allowed);
  r.al = drive;
  r.di = uint16_t(uint16_t(e) - uint16_t(Error::write_protected));
  r.bp = block_device_header_.seg;
  r.si = block_device_header_.off;
  // A handler that asks 59h learns the device's error.
  m_.kernel().set_last_error(e);
  m_.interrupt(0x24, r);
  if (r.al == critical_retry) return true;
  // Abort ends the program as 4Ch would, with the kind that 4Dh reports as a critical error.
  if (r.al == critical_abort) m_.terminate(0, TerminationKind::critical_error);
  return false;  // fail, and ignore (which is not offered) taken as fail
}

DosIo& dos_io(Machine& m) {
  return static_cast<DosIo&>(m.process_files());
}

// DOS takes names of up to 128 bytes; host paths are as long as the host allows.
std::string name_at(Machine& m, uint16_t seg, uint16_t off) {
  constexpr size_t dos_name_limit = 128, host_name_limit = 4096;
  const bool host = dos_io(m).host_rules();
  return m.memory().read_string(FarPtr{off, seg}, host ? host_name_limit : dos_name_limit);
}

void answer(Regs& r, Status s) {
  if (!s) return fail(r, s.error());
  succeed(r);
}

void answer_ax(Regs& r, Result<uint16_t> value) {
  if (!value) return fail(r, value.error());
  r.ax = value.value();
  succeed(r);
}

fs::FileTime dos_time_of_clock(int64_t micros) {
  DateTime t = date_time_of(micros);
  return fs::FileTime{uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2),
                      uint16_t((t.year - 1980) << 9 | t.month << 5 | t.day)};
}

}  // namespace vm
