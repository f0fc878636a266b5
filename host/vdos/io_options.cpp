#include "io_options.h"

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"

namespace vdos {

const char* const io_usage =
    "  --drive X=DIR         DIR as drive X: (C: is the current folder unless given)\n"
    "  --drive-ro X=DIR      DIR as the read-only drive X:\n"
    "  --label X=TEXT        the volume label of drive X:\n"
    "  --quota X=SIZE        drive X: holds at most SIZE bytes (suffix K or M)\n"
    "  --fault X=KIND        drive X: is not-ready, write-protected or disk-full\n"
    "  --dos-version N.NN    the DOS version reported (3.30, 3.22, 5.00, 6.22, ...)\n"
    "  --switch-char C       the DOS switch character (default /)\n"
    "  --windows-enhanced    INT 2Fh 1600h answers as Windows in enhanced mode\n"
    "  --keys TEXT           type TEXT instead of reading the terminal (\\r \\n \\e \\xNN)\n"
    "  --keys-file FILE      type the bytes of FILE\n";

namespace {

// "X=VALUE" with a drive letter.
bool drive_value(const std::string& text, char& letter, std::string& value) {
  if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  size_t eq = text[1] == ':' ? 2 : 1;
  if (text[eq] != '=') return false;
  letter = char(std::toupper(static_cast<unsigned char>(text[0])));
  value = text.substr(eq + 1);
  return !value.empty();
}

DriveOption& drive_named(IoOptions& io, char letter) {
  for (DriveOption& d : io.drives) {
    if (d.letter == letter) return d;
  }
  io.drives.push_back(DriveOption{letter, {}});
  return io.drives.back();
}

std::optional<uint64_t> size_of(const std::string& text) {
  size_t used = 0;
  uint64_t n = 0;
  try {
    n = std::stoull(text, &used);
  } catch (...) {
    return std::nullopt;
  }
  std::string unit = text.substr(used);
  if (unit == "K" || unit == "k") return n * 1024;
  if (unit == "M" || unit == "m") return n * 1024 * 1024;
  if (unit.empty()) return n;
  return std::nullopt;
}

std::optional<vm::fs::Fault> fault_of(const std::string& text) {
  if (text == "not-ready") return vm::fs::Fault::not_ready;
  if (text == "write-protected") return vm::fs::Fault::write_protected;
  if (text == "disk-full") return vm::fs::Fault::disk_full;
  if (text == "none") return vm::fs::Fault::none;
  return std::nullopt;
}

// "5.00", "6.22", "3.3": the minor number as DOS counts it (3.30 is minor 30).
bool version_of(const std::string& text, vm::DosVersion& v) {
  size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) return false;
  std::string major = text.substr(0, dot);
  std::string minor = text.substr(dot + 1);
  if (minor.size() == 1) minor += '0';
  if (minor.size() != 2 || major.size() > 2) return false;
  for (char c : major + minor) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  v = vm::DosVersion{uint8_t(std::stoi(major)), uint8_t(std::stoi(minor))};
  return v.major >= 2;
}

// Ctrl-C on the host reaches the machine as a break; the signal needs a fixed place to find it.
vm::DosIo* break_target = nullptr;

void on_interrupt(int) {
  if (break_target) break_target->inject_break();
}

}  // namespace

bool parse_io_option(int argc, char** argv, int& i, vm::Settings& settings, IoOptions& io,
                     std::string& error) {
  std::string option = argv[i];
  if (option == "--windows-enhanced") {
    settings.windows_enhanced = true;
    ++i;
    return true;
  }
  static const char* const with_value[] = {"--drive",       "--drive-ro", "--label",
                                           "--quota",       "--fault",    "--dos-version",
                                           "--switch-char", "--keys",     "--keys-file"};
  bool known = false;
  for (const char* o : with_value) known = known || option == o;
  if (!known) return false;
  if (i + 1 >= argc) {
    error = option + " needs a value";
    return true;
  }
  std::string value = argv[++i];
  ++i;
  char letter = 0;
  std::string rest;
  if (option == "--drive" || option == "--drive-ro") {
    if (!drive_value(value, letter, rest)) {
      error = option + " wants X=DIR, not " + value;
    } else if (!std::filesystem::is_directory(rest)) {
      error = "no folder " + rest;
    } else {
      DriveOption& d = drive_named(io, letter);
      d.mount.folder = rest;
      d.mount.read_only = option == "--drive-ro";
    }
  } else if (option == "--label" || option == "--quota" || option == "--fault") {
    if (!drive_value(value, letter, rest)) {
      error = option + " wants X=VALUE, not " + value;
      return true;
    }
    DriveOption& d = drive_named(io, letter);
    if (option == "--label") {
      d.mount.label = rest.substr(0, 11);
    } else if (option == "--quota") {
      std::optional<uint64_t> bytes = size_of(rest);
      if (!bytes) error = "--quota wants a size such as 360K, not " + rest;
      d.mount.quota = bytes;
    } else {
      std::optional<vm::fs::Fault> fault = fault_of(rest);
      if (!fault) error = "--fault wants not-ready, write-protected or disk-full, not " + rest;
      if (fault) d.mount.fault = *fault;
    }
  } else if (option == "--dos-version") {
    if (!version_of(value, settings.dos_version)) error = "--dos-version wants N.NN, not " + value;
  } else if (option == "--switch-char") {
    if (value.size() != 1 || value[0] <= ' ') {
      error = "--switch-char wants one character";
    } else {
      settings.switch_char = value[0];
    }
  } else if (option == "--keys") {
    io.keys = vm::unescape_keys(value);
  } else {
    std::ifstream in(value, std::ios::binary);
    if (!in) {
      error = "cannot read " + value;
    } else {
      io.keys = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return true;
}

bool apply_io_options(vm::Machine& machine, const IoOptions& io, std::string& error) {
  vm::DosIo& dos = vm::dos_io(machine);
  bool c_given = false;
  for (const DriveOption& d : io.drives) {
    if (d.mount.folder.empty()) {
      // Only a label, quota or fault: for C: that is the current folder.
      if (d.letter != 'C') {
        error = std::string("drive ") + d.letter + ": has no folder (--drive)";
        return false;
      }
    }
    c_given = c_given || d.letter == 'C';
  }
  if (!c_given) {
    dos.mount('C', std::make_unique<vm::fs::DriveFs>(
                       vm::fs::MountOptions{.folder = std::filesystem::current_path()}));
  }
  for (const DriveOption& d : io.drives) {
    vm::fs::MountOptions mount = d.mount;
    if (mount.folder.empty()) mount.folder = std::filesystem::current_path();
    dos.mount(d.letter, std::make_unique<vm::fs::DriveFs>(mount));
  }
  dos.set_current_drive(2);
  if (io.keys) dos.set_keys(std::make_unique<vm::ScriptKeys>(*io.keys));
  break_target = &dos;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace vdos
