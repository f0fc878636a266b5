// libFuzzer target over the DOS name rules of the file systems: any bytes as a name, through
// the rules themselves (splitting, components, FCB form, wildcards, devices) and through a
// DriveFs on a temporary folder (create, open, find, rename, directories, canonical names).
// Whatever the name, nothing may appear outside the drive's folder, every entry the drive
// made must be one the drive lists, and no rule may answer a name it could not make again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "dos/vm/fs/dos_names.h"
#include "dos/vm/fs/drive_fs.h"

namespace {

namespace stdfs = std::filesystem;
using namespace vm::fs;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Folders {
  stdfs::path parent, drive;
  Folders() {
    std::string pattern = (stdfs::temp_directory_path() / "dos-names-fuzz-XXXXXX").string();
    parent = ::mkdtemp(pattern.data());
    drive = parent / "drive";
    stdfs::create_directories(drive / "SUB");
  }
  ~Folders() {
    std::error_code ec;
    stdfs::remove_all(parent, ec);
  }
};

Folders& folders() {
  static Folders f;
  return f;
}

void check_rules(std::string_view name) {
  SplitPath split = split_path(name);
  for (const std::string& c : split.components) {
    if (std::optional<std::string> d = dos_component(c, true)) {
      check(d->size() <= 12);
      check(dos_component(*d, true) == d);  // a DOS name is its own DOS name
      FcbName fcb = fcb_form(*d);
      check(fcb_match(fcb, fcb));
      if (!has_wildcards(*d)) check(from_fcb_form(fcb) == *d || *d == "." || *d == "..");
    }
    if (std::optional<std::string> shown = host_name_as_dos(c)) check(dos_upper(c) == *shown);
    (void)device_of(c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t op = data[0];
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  name = name.substr(0, name.find('\0'));
  check_rules(name);

  Folders& f = folders();
  static DriveFs drive = [&f] {
    MountOptions mount;
    mount.folder = f.drive;
    return DriveFs(mount);
  }();
  check(drive.change_directory("\\").ok());
  if (op & 0x80) (void)drive.change_directory("SUB");
  switch (op & 7) {
    case 0:
      if (auto file = drive.create(name, 0, false)) (void)file.value()->close();
      break;
    case 1:
      if (auto file = drive.open(name, Access::read)) (void)file.value()->close();
      break;
    case 2: {
      DirEntry e;
      if (auto state = drive.find_first(name, 0x16, e)) {
        FindState s = state.value();
        for (int i = 0; i < 100 && drive.find_next(s, e); ++i) check(e.name.size() <= 12);
      }
      break;
    }
    case 3:
      (void)drive.make_directory(name);
      check(drive.current_directory().size() <= 63);
      break;
    case 4:
      (void)drive.change_directory(name);
      check(drive.current_directory().size() <= 63);
      break;
    case 5:
      if (auto file = drive.create("A.TXT", 0, false)) (void)file.value()->close();
      (void)drive.rename("A.TXT", name);
      break;
    case 6:
      (void)drive.canonical(name);
      (void)drive.device_name(name);
      (void)drive.attributes(name);
      break;
    default:
      (void)drive.remove(name);
      (void)drive.remove_directory(name);
      break;
  }
  const bool changes = (op & 7) == 0 || (op & 7) == 3 || (op & 7) == 5;
  if (!changes) return 0;
  // Nothing beside the drive's folder; every host entry in it is one the drive shows.
  for (const auto& e : stdfs::directory_iterator(f.parent)) check(e.path() == f.drive);
  size_t entries = 0;
  for (auto it = stdfs::recursive_directory_iterator(f.drive);
       it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string host = it->path().filename().string();
    if (host.starts_with(".")) continue;  // the drive's own attribute store
    check(host_name_as_dos(host).has_value());
    ++entries;
  }
  if (entries > 16) {  // a small folder keeps each run quick
    for (const auto& e : stdfs::directory_iterator(f.drive)) stdfs::remove_all(e.path());
    stdfs::create_directories(f.drive / "SUB");
  }
  return 0;
}
