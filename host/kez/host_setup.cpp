#include "host_setup.h"

#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>

#include "dos/vm/fs/file_system.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"

namespace kez_host {
namespace {

constexpr size_t max_tail = 126;

// A host descriptor as a DOS file: reads and writes go straight to it, in order, whatever the
// position DOS keeps (pipes have none).
class DescriptorFile : public vm::fs::File {
 public:
  explicit DescriptorFile(int fd) : fd_(fd) {
    // A regular file (standard input from "< file") reads at the position DOS keeps, so that
    // a seek really goes back; positions count from where the host's descriptor stood.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) start_ = ::lseek(fd, 0, SEEK_CUR);
  }
  dos::Result<uint32_t> read(uint32_t position, std::span<uint8_t> out) override {
    ssize_t n = start_ >= 0 ? ::pread(fd_, out.data(), out.size(), start_ + off_t(position))
                            : ::read(fd_, out.data(), out.size());
    if (n < 0) return dos::Error::read_fault;
    return uint32_t(n);
  }
  dos::Result<uint32_t> write(uint32_t, std::span<const uint8_t> in) override {
    size_t done = 0;
    while (done < in.size()) {
      ssize_t n = ::write(fd_, in.data() + done, in.size() - done);
      if (n <= 0) break;  // a full disk comes back as a short count
      done += size_t(n);
    }
    return uint32_t(done);
  }
  dos::Status resize(uint32_t) override { return {}; }
  uint32_t size() const override { return 0; }
  vm::fs::FileTime time() const override { return {}; }
  dos::Status set_time(vm::fs::FileTime) override { return {}; }
  dos::Status close() override { return {}; }  // the host's descriptor outlives the machine

 private:
  int fd_;
  off_t start_ = -1;  // a regular file: where position 0 lies
};

// Standard error on a terminal: writes go to the host's descriptor, and reads take one key
// from that terminal, unechoed, as DOS's CON gives them in raw mode. The restore question reads
// its key here, because standard input may be the text being restored. The terminal is raw for
// the read only, so that Ctrl-C at any other moment stays the terminal's interrupt; Ctrl-C
// typed as the answer is the Break key all the same.
class TerminalErrorFile : public DescriptorFile {
 public:
  TerminalErrorFile(int fd, vm::DosIo& io) : DescriptorFile(fd), fd_(fd), io_(io) {}
  dos::Result<uint32_t> read(uint32_t, std::span<uint8_t> out) override {
    if (out.empty()) return uint32_t(0);
    termios saved{};
    bool raw = ::tcgetattr(fd_, &saved) == 0;
    if (raw) {
      termios t = saved;
      t.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
      t.c_iflag &= tcflag_t(~(ICRNL | IXON));
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      raw = ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    uint8_t bytes[32];
    ssize_t n;
    do {
      n = ::read(fd_, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    if (raw) ::tcsetattr(fd_, TCSANOW, &saved);
    if (n <= 0) return dos::Error::read_fault;
    out[0] = key_of(bytes, size_t(n));
    if (out[0] == 0x03) io_.inject_break();
    return uint32_t(1);
  }

 private:
  // A key that sends a sequence (arrows, function keys) is one ESC, which no question takes.
  static uint8_t key_of(const uint8_t* bytes, size_t n) {
    if (bytes[0] == 0x1B) return 0x1B;
    if (bytes[0] == 0x7F) return 0x08;  // the erase key is backspace
    if (bytes[0] == '\n') return '\r';
    (void)n;
    return bytes[0];
  }

  int fd_;
  vm::DosIo& io_;
};

std::string two(int v) {
  char b[4];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string moment(time_t local_seconds) {
  std::tm t{};
  gmtime_r(&local_seconds, &t);
  return std::to_string(t.tm_year + 1900) + "-" + two(t.tm_mon + 1) + "-" + two(t.tm_mday) + "-" +
         two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec);
}

long utc_offset_at(time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

}  // namespace

void bind_standard_handles(vm::Machine& machine) {
  vm::DosIo& io = vm::dos_io(machine);
  for (int fd = 0; fd <= 2; ++fd) {
    bool terminal = ::isatty(fd);
    // A terminal on 0 or 1 is the console device already; standard error always gets the
    // host's own descriptor, so messages never mix into standard output.
    if (terminal && fd != 2) continue;
    vm::OpenFile entry;
    if (terminal) {
      entry.file = std::make_shared<TerminalErrorFile>(fd, io);
      entry.mode = vm::open_access::read_write;
    } else {
      entry.file = std::make_shared<DescriptorFile>(fd);
      entry.mode = fd == 0 ? vm::open_access::read : vm::open_access::write;
    }
    struct stat st {};
    bool character = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    // Standard input from a pipe or socket cannot be positioned: to DOS it is a device, whose
    // seeks answer 0, not a file whose seeks would seem to work and read on elsewhere.
    if (fd == 0 && !S_ISREG(st.st_mode)) character = true;
    using namespace vm::info_bits;
    entry.info = terminal    ? uint16_t(device | not_eof | console_in | console_out)
                 : character ? uint16_t(device | not_eof)
                             : uint16_t(file_not_written);
    entry.name = fd == 0 ? "STDIN" : fd == 1 ? "STDOUT" : "STDERR";
    dos::Result<uint16_t> h = io.add_handle(std::move(entry));
    if (!h) continue;
    (void)io.force_duplicate(h.value(), uint16_t(fd));
    (void)io.close_handle(h.value());
  }
}

void run_host_programs(vm::Machine& machine) {
  struct TerminalModes {
    std::array<std::optional<termios>, 3> modes;
    void save() {
      for (int fd = 0; fd <= 2; ++fd) {
        termios t{};
        modes[size_t(fd)] = ::tcgetattr(fd, &t) == 0 ? std::optional<termios>(t) : std::nullopt;
      }
    }
    void restore() const {
      for (int fd = 0; fd <= 2; ++fd)
        if (modes[size_t(fd)]) ::tcsetattr(fd, TCSADRAIN, &*modes[size_t(fd)]);
    }
  };
  auto at_start = std::make_shared<TerminalModes>();
  at_start->save();
  machine.set_host_program_runner(
      [at_start](std::string_view path, std::string_view) -> std::optional<uint8_t> {
        std::string program(path);
        struct stat st {};
        if (program.empty() || program[0] != '/' || ::stat(program.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
          return std::nullopt;  // not a host program: DOS's own exec answers
        TerminalModes in_use;
        in_use.save();
        at_start->restore();
        char* argv[] = {program.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        bool ran = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
                   ::waitpid(pid, &status, 0) == pid;
        in_use.restore();
        if (!ran) return std::nullopt;
        return uint8_t(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
      });
}

std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments) {
  std::vector<std::string> out;
  bool switches = false;
  for (const std::string& a : arguments) {
    switches = switches || a.starts_with("-");
    if (switches || a.find_first_of("*?") == std::string::npos) {
      out.push_back(a);
      continue;
    }
    size_t slash = a.rfind('/');
    std::string folder = slash == std::string::npos ? "" : a.substr(0, slash + 1);
    // Only * and ? are wildcards, as in DOS: other glob characters match themselves.
    std::string pattern;
    for (char c : a.substr(folder.size())) {
      if (c == '[' || c == '\\') pattern += '\\';
      pattern += c;
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0 &&
          !std::filesystem::is_directory(it->path(), ec))
        names.push_back(folder + name);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back(a);
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

CommandLine command_line(const std::vector<std::string>& arguments) {
  CommandLine c;
  std::string all;
  for (const std::string& a : arguments) all += " " + a;
  c.tail = all.substr(0, max_tail);
  if (all.size() > max_tail) c.cmdline = "kez" + all;
  return c;
}

bool names_host_zone(const std::string& tz) {
  if (tz.empty()) return false;
  if (tz[0] == ':') return true;
  if (std::any_of(tz.begin(), tz.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path("/usr/share/zoneinfo") / tz, ec);
}

std::string zone_tz_lines(const std::string& zone) {
  const char* saved = std::getenv("TZ");
  std::string saved_value = saved ? saved : "";
  if (zone.empty())
    ::unsetenv("TZ");
  else
    ::setenv("TZ", zone.c_str(), 1);
  ::tzset();

  const time_t first = 315532800 - 2 * 86400;  // before 1980-01-01 in any zone
  const time_t last = 4102444800 + 2 * 86400;  // after 2099-12-31 in any zone
  const time_t local_first = 315532800;        // 1980-01-01-00:00:00
  const time_t local_last = 4102444799;        // 2099-12-31-23:59:59
  std::string lines;
  auto add_period = [&](time_t from, time_t to, long offset) {
    time_t local_from = std::max(from + offset, local_first);
    time_t local_to = std::min(to + offset, local_last);
    if (local_from > local_to) return;
    long tz = -offset;  // universal time = local time + offset
    char sign = tz < 0 ? '-' : '+';
    long a = std::labs(tz);
    lines += moment(local_from) + " " + moment(local_to) + " " + sign + two(int(a / 3600)) + ":" +
             two(int(a / 60 % 60)) + ":" + two(int(a % 60)) + "\r\n";
  };
  time_t start = first;
  long offset = utc_offset_at(start);
  for (time_t t = first; t < last; t += 86400) {
    time_t next = std::min<time_t>(t + 86400, last);
    if (utc_offset_at(next) == offset) continue;
    time_t low = t, high = next;  // offset(low) is the old one, offset(high) the new one
    while (high - low > 1) {
      time_t mid = low + (high - low) / 2;
      (utc_offset_at(mid) == offset ? low : high) = mid;
    }
    add_period(start, high - 1, offset);
    start = high;
    offset = utc_offset_at(high);
  }
  add_period(start, last, offset);

  if (saved)
    ::setenv("TZ", saved_value.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  return lines;
}

}  // namespace kez_host
