#include "dos/vm/kernel/host_console.h"

#include <iconv.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/api/shift_jis.h"
#include "dos/vm/kernel/clock.h"

namespace vm {

namespace {

// The terminal's character set, as the locale variables name it.
bool locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string v(value);
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
  }
  return false;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the console never reports failure to programs
    bytes.remove_prefix(size_t(n));
  }
}

}  // namespace

HostConsoleOutput::HostConsoleOutput(int fd) : fd_(fd) {
  if (::isatty(fd) && locale_is_utf8()) {
    iconv_t cd = ::iconv_open("UTF-8", "CP932");
    if (cd != iconv_t(-1)) converter_ = cd;
  }
}

HostConsoleOutput::~HostConsoleOutput() {
  if (!pending_lead_.empty()) write_raw(pending_lead_);
  if (converter_) ::iconv_close(iconv_t(converter_));
}

void HostConsoleOutput::write(std::string_view bytes) {
  if (converter_) {
    write_converted(bytes);
  } else {
    write_raw(bytes);
  }
}

void HostConsoleOutput::write_raw(std::string_view bytes) {
  write_all(fd_, bytes);
}

// Plain ASCII goes out as it is (control characters and escape sequences included); each
// double-byte character and half-width kana is converted, and a lead byte at the end of one
// write waits for its second half in the next.
void HostConsoleOutput::write_converted(std::string_view bytes) {
  std::string in = pending_lead_ + std::string(bytes);
  pending_lead_.clear();
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = uint8_t(in[i]);
    if (c < 0x80) {
      out += char(c);
      continue;
    }
    size_t width = dos::is_sjis_lead(c) ? 2 : 1;
    if (i + width > in.size()) {
      pending_lead_ = in.substr(i);
      break;
    }
    char source[2] = {in[i], width == 2 ? in[i + 1] : '\0'};
    char target[8];
    char* src = source;
    char* dst = target;
    size_t src_left = width;
    size_t dst_left = sizeof target;
    if (::iconv(iconv_t(converter_), &src, &src_left, &dst, &dst_left) == size_t(-1)) {
      ::iconv(iconv_t(converter_), nullptr, nullptr, nullptr, nullptr);
      out.append(in, i, width);  // not a character of the code page: the bytes as they are
    } else {
      out.append(target, size_t(dst - target));
    }
    i += width - 1;
  }
  write_raw(out);
}

ScriptKeys::ScriptKeys(std::string_view raw) {
  add(raw);
}

void ScriptKeys::add_bytes(std::deque<Event>& to, std::string_view raw, int64_t due) {
  for (size_t i = 0; i < raw.size(); ++i) {
    uint8_t c = uint8_t(raw[i]);
    if (c == 0 && i + 1 < raw.size()) {
      to.push_back(Event{true, uint16_t(uint8_t(raw[++i]) << 8), due});
    } else {
      to.push_back(Event{true, c, due});
    }
  }
}

void ScriptKeys::add(std::string_view raw) {
  int64_t due = events_.empty() ? 0 : events_.back().due;
  size_t before = events_.size();
  add_bytes(events_, raw, due);
  keys_left_ += events_.size() - before;
}

namespace {

std::optional<uint8_t> shift_key_named(std::string_view name) {
  static constexpr std::pair<std::string_view, uint8_t> names[] = {
      {"shift", shift_keys::shift}, {"ctrl", shift_keys::ctrl}, {"alt", shift_keys::alt},
      {"caps", shift_keys::caps},   {"kana", shift_keys::kana}, {"graph", shift_keys::graph},
  };
  for (const auto& [n, bit] : names) {
    if (n == name) return bit;
  }
  return std::nullopt;
}

// "2", "0.5", "10.25": seconds as micros.
std::optional<int64_t> seconds_of(std::string_view text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t whole = 0, fraction = 0, scale = 1000000;
  bool dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c >= '0' && c <= '9') {
      if (dot) {
        scale /= 10;
        fraction += (c - '0') * scale;
      } else {
        whole = whole * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  return whole * 1000000 + fraction;
}

}  // namespace

bool ScriptKeys::add_script(std::string_view text, std::string& error) {
  std::deque<Event> parsed;
  int64_t due = events_.empty() ? 0 : events_.back().due;
  std::string bytes;
  auto flush = [&] {
    add_bytes(parsed, bytes, due);
    bytes.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'e':
        bytes += '\x1B';
        break;
      case 'x': {
        auto hex = [&](size_t at) -> int {
          if (at >= text.size()) return -1;
          char c = char(std::tolower(static_cast<unsigned char>(text[at])));
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          return -1;
        };
        int high = hex(i + 1);
        if (high < 0) {
          error = "\\x wants one or two hexadecimal digits";
          return false;
        }
        int low = hex(i + 2);
        bytes += char(low < 0 ? high : high * 16 + low);
        i += low < 0 ? 1 : 2;
        break;
      }
      case '{':
      case '[': {
        char close = e == '{' ? '}' : ']';
        size_t end = text.find(close, i + 1);
        if (end == std::string_view::npos) {
          error = std::string("\\") + e + " without its " + close;
          return false;
        }
        std::string_view inside = text.substr(i + 1, end - i - 1);
        i = end;
        flush();
        if (e == '[') {
          std::optional<int64_t> at = seconds_of(inside);
          if (!at) {
            error = "\\[N] wants seconds, not " + std::string(inside);
            return false;
          }
          due = std::max(due, *at);
          break;
        }
        uint8_t held = 0;
        size_t from = 0;
        while (from <= inside.size()) {
          size_t stop = inside.find_first_of(" ,", from);
          if (stop == std::string_view::npos) stop = inside.size();
          std::string_view name = inside.substr(from, stop - from);
          if (!name.empty()) {
            std::optional<uint8_t> bit = shift_key_named(name);
            if (!bit) {
              error = "no shift key " + std::string(name) + " (shift ctrl alt caps kana graph)";
              return false;
            }
            held |= *bit;
          }
          from = stop + 1;
        }
        parsed.push_back(Event{false, held, due});
        break;
      }
      default:
        bytes += e;
    }
  }
  flush();
  for (const Event& ev : parsed) keys_left_ += ev.is_key ? 1 : 0;
  events_.insert(events_.end(), parsed.begin(), parsed.end());
  return true;
}

void ScriptKeys::attach_clock(Clock* clock) {
  clock_ = clock;
  origin_ = clock ? clock->peek() : 0;
}

int64_t ScriptKeys::now() const {
  return clock_ ? clock_->peek() - origin_ : 0;
}

void ScriptKeys::settle() {
  while (!events_.empty() && !events_.front().is_key && events_.front().due <= now()) {
    held_ = uint8_t(events_.front().value);
    events_.pop_front();
  }
}

uint8_t ScriptKeys::shift_state() {
  settle();
  return held_;
}

std::optional<uint16_t> ScriptKeys::peek() {
  settle();
  if (events_.empty() || !events_.front().is_key || events_.front().due > now()) {
    return std::nullopt;
  }
  return events_.front().value;
}

// A key held back is waited for: the clock moves on to the moment it is due.
std::optional<uint16_t> ScriptKeys::take() {
  for (;;) {
    settle();
    if (keys_left_ == 0) return std::nullopt;
    const Event& next = events_.front();
    if (next.due > now()) {
      if (!clock_) return std::nullopt;
      clock_->wait_until(origin_ + next.due);
      continue;
    }
    uint16_t k = next.value;
    events_.pop_front();
    --keys_left_;
    return k;
  }
}

namespace {

// The terminal's mode before raw input, for a signal that ends vdos: one terminal per process,
// so one place, set while raw input is on.
struct ModeToRestore {
  volatile std::sig_atomic_t fd = -1;
  termios mode{};
};
ModeToRestore mode_to_restore;

void restore_and_raise(int sig) {
  if (mode_to_restore.fd >= 0) ::tcsetattr(mode_to_restore.fd, TCSANOW, &mode_to_restore.mode);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The keys a terminal sends as escape sequences, as the PC keyboard gives them (scan code, no
// character): the template keys of DOS's line input, the arrows and the editing keys.
struct EscapeKey {
  std::string_view sequence;
  uint8_t scan;
};
constexpr EscapeKey escape_keys[] = {
    {"\x1B"
     "OP",
     0x3B},
    {"\x1B"
     "OQ",
     0x3C},
    {"\x1B"
     "OR",
     0x3D},
    {"\x1B"
     "OS",
     0x3E},
    {"\x1B[11~", 0x3B},
    {"\x1B[12~", 0x3C},
    {"\x1B[13~", 0x3D},
    {"\x1B[14~", 0x3E},
    {"\x1B[15~", 0x3F},
    {"\x1B[17~", 0x40},
    {"\x1B[18~", 0x41},
    {"\x1B[19~", 0x42},
    {"\x1B[A", 0x48},
    {"\x1B[B", 0x50},
    {"\x1B[C", 0x4D},
    {"\x1B[D", 0x4B},
    {"\x1B"
     "OA",
     0x48},
    {"\x1B"
     "OB",
     0x50},
    {"\x1B"
     "OC",
     0x4D},
    {"\x1B"
     "OD",
     0x4B},
    {"\x1B[H", 0x47},
    {"\x1B[F", 0x4F},
    {"\x1B"
     "OH",
     0x47},
    {"\x1B"
     "OF",
     0x4F},
    {"\x1B[1~", 0x47},
    {"\x1B[4~", 0x4F},
    {"\x1B[2~", 0x52},
    {"\x1B[3~", 0x53},
};

// Whether bytes, from an escape on, may still become a sequence of the table.
bool could_be_escape(std::string_view bytes) {
  for (const EscapeKey& k : escape_keys)
    if (bytes.size() < k.sequence.size() && k.sequence.starts_with(bytes)) return true;
  return false;
}

}  // namespace

void restore_terminal_on_signals() {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction action {};
    action.sa_handler = restore_and_raise;
    ::sigaction(sig, &action, nullptr);
  }
}

TerminalKeys::TerminalKeys(int fd) : fd_(fd), terminal_(::isatty(fd) != 0) {}

TerminalKeys::~TerminalKeys() {
  if (raw_ && saved_) {
    mode_to_restore.fd = -1;
    ::tcsetattr(fd_, TCSADRAIN, saved_.get());
  }
}

void TerminalKeys::enter_raw_mode() {
  if (!terminal_ || raw_) return;
  saved_ = std::make_unique<termios>();
  if (::tcgetattr(fd_, saved_.get()) != 0) return;
  termios raw = *saved_;
  // Ctrl-C arrives as a key (03h), so it reaches programs as DOS's Ctrl-Break.
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= tcflag_t(~(ICRNL | IXON));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  mode_to_restore.mode = *saved_;
  mode_to_restore.fd = fd_;
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) {
    raw_ = true;  // keys typed ahead stay
  } else {
    mode_to_restore.fd = -1;
  }
}

uint16_t TerminalKeys::key_of(uint8_t byte) {
  if (byte == 0x7F) return 0x0E08;  // the erase key is backspace
  if (byte == '\n') return 0x1C0D;  // Enter
  if (byte == '\r') return 0x1C0D;
  return byte;
}

bool TerminalKeys::fill(bool wait) {
  for (;;) {
    if (break_pending_) {
      // Ctrl-C of a terminal that is not read raw (yet), or of the user's shell, as the key.
      break_pending_ = 0;
      buffer_.push_front(0x2E03);
      return true;
    }
    if (!buffer_.empty()) return true;
    if (ended_) return false;
    enter_raw_mode();
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, wait ? -1 : 0);
    if (ready < 0 && errno == EINTR) continue;  // a signal: perhaps the break above
    if (ready <= 0) return false;
    char bytes[64];
    ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of a pipe or file: programs see one Ctrl-Z, then no more keys.
      ended_ = true;
      buffer_.push_back(0x1A);
      return true;
    }
    std::string got(bytes, size_t(n));
    // A sequence cut by the read: its rest follows at once.
    for (size_t esc = got.rfind('\x1B'); terminal_ && esc != std::string::npos &&
                                         could_be_escape(std::string_view(got).substr(esc));) {
      pollfd more{fd_, POLLIN, 0};
      if (::poll(&more, 1, 50) <= 0) break;
      ssize_t m = ::read(fd_, bytes, sizeof bytes);
      if (m <= 0) break;
      got.append(bytes, size_t(m));
    }
    take_bytes(std::move(got));
  }
}

// Bytes from the host as keys: on a terminal the escape sequences of the table are one key
// each, and other sequences of the terminal are dropped rather than typed.
void TerminalKeys::take_bytes(std::string bytes) {
  std::string_view rest(bytes);
  while (!rest.empty()) {
    if (terminal_ && rest[0] == '\x1B' && rest.size() > 1) {
      const EscapeKey* found = nullptr;
      for (const EscapeKey& k : escape_keys)
        if (rest.starts_with(k.sequence)) found = &k;
      if (found) {
        buffer_.push_back(uint16_t(found->scan << 8));
        rest.remove_prefix(found->sequence.size());
        continue;
      }
      if (rest[1] == '[' || rest[1] == 'O') {
        size_t end = 2;
        while (end < rest.size() && !(rest[end] >= 0x40 && rest[end] <= 0x7E)) ++end;
        rest.remove_prefix(std::min(end + 1, rest.size()));
        continue;
      }
    }
    buffer_.push_back(key_of(uint8_t(rest[0])));
    rest.remove_prefix(1);
  }
}

std::optional<uint16_t> TerminalKeys::peek() {
  if (!fill(false)) return std::nullopt;
  return buffer_.front();
}

std::optional<uint16_t> TerminalKeys::take() {
  if (!fill(true)) return std::nullopt;
  uint16_t k = buffer_.front();
  buffer_.pop_front();
  return k;
}

}  // namespace vm
