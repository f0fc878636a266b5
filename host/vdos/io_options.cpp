#include "io_options.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"

namespace vdos {

const char* const io_usage =
    "  --drive X=DIR         DIR as drive X: (C: is the current folder unless given)\n"
    "  --drive-ro X=DIR      DIR as the read-only drive X:\n"
    "  --label X=TEXT        the volume label of drive X:\n"
    "  --quota X=SIZE        drive X: holds at most SIZE bytes (suffix K or M); function 36h\n"
    "                        reports the quota, less the bytes of the drive's files, in\n"
    "                        512-byte sectors and the smallest cluster of 1 to 64 sectors\n"
    "                        that keeps the cluster count in 16 bits (without a quota: the\n"
    "                        host's disk, up to 2 GiB)\n"
    "  --serial X=XXXX-XXXX  the volume serial number of drive X: (hexadecimal, high word\n"
    "                        first), until a program sets another\n"
    "  --fault X=KIND        drive X: is not-ready, write-protected, disk-full or\n"
    "                        invalid-unit; INT 24h gets the code 2 (not ready), 0 (write-\n"
    "                        protected) or 1 (invalid unit), a full disk shortens writes\n"
    "  --dos-version N.NN    the DOS version reported (3.30, 3.22, 5.00, 6.22, ...)\n"
    "  --switch-char C       the DOS switch character (default /)\n"
    "  --windows-enhanced    INT 2Fh 1600h answers as Windows in enhanced mode\n"
    "  --machine-class N     the machine and its BIOS: 0 NEC PC-9800 (keys INT 18h, clock\n"
    "                        INT 1Ch), 1 keyboard BIOS at INT 90h (clock INT 96h, INT AFh),\n"
    "                        2 IBM PC compatible (INT 16h, 1Ah, 10h, 13h; the default)\n"
    "  --machine-model HH    the model within the class, by the code its identification\n"
    "                        gives (hex): class 0: 20 normal mode (default), 21 high-resolution;\n"
    "                        class 1: 14 (INT AFh F0h answers; default), 12 (INT AFh 05h fails),\n"
    "                        11 and 10 (05h answers, with and without bit 1 of byte 3);\n"
    "                        class 2: 40 (default), 41 (INT 10h AX=5001h answers BX=51h)\n"
    "  --video-mode N        class 2's video mode (INT 10h AH=0Fh), default 3; 74h is hex\n"
    "  --clock YYYY-MM-DDTHH:MM:SS\n"
    "                        a virtual clock that starts there instead of the host's clock\n"
    "  --keys TEXT           type TEXT instead of reading the terminal, with escapes:\n"
    "                        \\r \\n \\t \\e \\\\ \\xNN (a byte; \\x00\\xNN is the extended key "
    "with\n"
    "                        scan code NN, e.g. \\x00\\x48 cursor up), \\{shift ctrl} hold shift\n"
    "                        keys (shift ctrl alt caps kana graph) from here, \\{} release them,\n"
    "                        \\[N] keys after it wait until N seconds after the start\n"
    "                        (a shift change comes once the keys before it are read)\n"
    "  --keys-file FILE      type FILE, a key script as for --keys (write \\\\ for a backslash)\n"
    "  --env-size BYTES      the primary interpreter's environment block (COMMAND /E:BYTES,\n"
    "                        160 to 32768; default 256 and room for 128 more than it holds)\n";

const char* const machine_notes =
    "\n"
    "The machine:\n"
    "  The primary interpreter's environment starts with COMSPEC=Z:\\COMMAND.COM and PATH=Z:\\,\n"
    "  then the variables of --env.\n"
    "  Drives A: and B: are floppy drives to the BIOS, the system drive Z: a RAM disk, the\n"
    "  others hard disks. INT 29h output always reaches the screen (vdos's standard output);\n"
    "  the console functions (02h, 06h, 09h) and handle output reach it while handle 1 is the\n"
    "  console, all in the order written. Files created or written get the clock's time.\n"
    "  The virtual clock (--clock) stands still while programs work and moves on only as they\n"
    "  wait: one timer tick (1/18.2 s) at every read of the time (2Ch, INT 1Ah, 1Ch, 96h, the\n"
    "  CMOS seconds) and at every check for a key that finds none (0Bh, 06h, INT 16h, 18h,\n"
    "  90h); 10 microseconds at every read of a timer counter (ports 40h-42h); a read that\n"
    "  waits for a held-back key moves it to the moment the key is due.\n"
    "  Ports: timer 40h-43h, speaker gate 61h, keyboard controller 60h/64h, CMOS clock\n"
    "  70h/71h; every other port reads FFh and ignores writes, as an empty bus.\n";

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
  if (text == "invalid-unit") return vm::fs::Fault::invalid_unit;
  if (text == "none") return vm::fs::Fault::none;
  return std::nullopt;
}

// "1234-ABCD": two groups of four hexadecimal digits, the high word first.
std::optional<uint32_t> serial_of(const std::string& text) {
  if (text.size() != 9 || text[4] != '-') return std::nullopt;
  uint32_t serial = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    serial = serial << 4 | uint32_t(std::stoul(text.substr(i, 1), nullptr, 16));
  }
  return serial;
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

// "YYYY-MM-DDTHH:MM:SS", a valid date from 1980 to 2099.
std::optional<vm::DateTime> date_time_of_text(const std::string& text) {
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char tail = 0;
  if (text.size() != 19 || std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &y, &mo, &d, &h,
                                       &mi, &se, &tail) != 6) {
    return std::nullopt;
  }
  if (!vm::valid_date(uint16_t(y), uint8_t(mo), uint8_t(d)) || h > 23 || mi > 59 || se > 59) {
    return std::nullopt;
  }
  return vm::DateTime{uint16_t(y), uint8_t(mo), uint8_t(d), uint8_t(h),
                      uint8_t(mi), uint8_t(se), 0};
}

// A number in decimal, or in hexadecimal with a suffix h or a prefix 0x.
std::optional<unsigned> number_of(std::string text, unsigned maximum) {
  int base = 10;
  if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.pop_back();
    base = 16;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = text.substr(2);
    base = 16;
  }
  if (text.empty() || text.size() > 8) return std::nullopt;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    if (base == 10 && !std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  unsigned long n = std::stoul(text, nullptr, base);
  if (n > maximum) return std::nullopt;
  return unsigned(n);
}

bool valid_key_script(const std::string& text, std::string& error) {
  vm::ScriptKeys check;
  std::string why;
  if (check.add_script(text, why)) return true;
  error = "bad key script: " + why;
  return false;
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
  static const char* const with_value[] = {
      "--drive",         "--drive-ro",      "--label",       "--quota", "--serial",
      "--fault",         "--dos-version",   "--switch-char", "--keys",  "--keys-file",
      "--machine-class", "--machine-model", "--video-mode",  "--clock", "--env-size"};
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
  } else if (option == "--label" || option == "--quota" || option == "--serial" ||
             option == "--fault") {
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
    } else if (option == "--serial") {
      std::optional<uint32_t> serial = serial_of(rest);
      if (!serial) error = "--serial wants XXXX-XXXX in hexadecimal, not " + rest;
      d.mount.serial = serial;
    } else {
      std::optional<vm::fs::Fault> fault = fault_of(rest);
      if (!fault) {
        error = "--fault wants not-ready, write-protected, disk-full or invalid-unit, not " + rest;
      }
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
    if (valid_key_script(value, error)) io.keys = value;
  } else if (option == "--keys-file") {
    std::ifstream in(value, std::ios::binary);
    if (!in) {
      error = "cannot read " + value;
    } else {
      std::string script(std::istreambuf_iterator<char>(in), {});
      if (valid_key_script(script, error)) io.keys = script;
    }
  } else if (option == "--machine-class") {
    std::optional<unsigned> n = number_of(value, 2);
    if (!n || value.size() != 1) {
      error = "--machine-class wants 0, 1 or 2, not " + value;
    } else {
      settings.machine_class = uint8_t(*n);
    }
  } else if (option == "--machine-model") {
    std::optional<unsigned> n = number_of(value + "h", 0xFF);
    if (!n) {
      error = "--machine-model wants a code such as 21, not " + value;
    } else {
      settings.machine_model = uint8_t(*n);
      io.model_given = true;
    }
  } else if (option == "--video-mode") {
    std::optional<unsigned> n = number_of(value, 0x7F);
    if (!n) {
      error = "--video-mode wants a mode from 0 to 127 (or 0h to 7Fh), not " + value;
    } else {
      settings.video_mode = uint8_t(*n);
    }
  } else if (option == "--clock") {
    io.clock = date_time_of_text(value);
    if (!io.clock) error = "--clock wants YYYY-MM-DDTHH:MM:SS from 1980 to 2099, not " + value;
  } else {
    std::optional<unsigned> n = number_of(value, 32768);
    if (!n || *n < 160) {
      error = "--env-size wants bytes from 160 to 32768, not " + value;
    } else {
      io.env_size = uint16_t(*n);
    }
  }
  return true;
}

bool check_io_options(const vm::Settings& settings, const IoOptions& io, std::string& error) {
  if (io.model_given && !vm::Bios::valid_model(settings.machine_class, settings.machine_model)) {
    char text[64];
    std::snprintf(text, sizeof text, "machine class %u has no model %02X",
                  unsigned(settings.machine_class), unsigned(settings.machine_model));
    error = text;
    return false;
  }
  return true;
}

std::string primary_shell_switches(const IoOptions& io) {
  return io.env_size ? " /E:" + std::to_string(*io.env_size) : std::string();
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
  if (io.clock) dos.set_clock(std::make_unique<vm::VirtualClock>(*io.clock));
  if (io.keys) {
    auto keys = std::make_unique<vm::ScriptKeys>();
    (void)keys->add_script(*io.keys, error);  // checked when the option was read
    dos.set_keys(std::move(keys));
  }
  break_target = &dos;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace vdos
