#include "dos/vm/kernel/host_console.h"

#include <iconv.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "dos/api/shift_jis.h"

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

ScriptKeys::ScriptKeys(std::string_view script) {
  add(script);
}

void ScriptKeys::add(std::string_view script) {
  for (size_t i = 0; i < script.size(); ++i) {
    uint8_t c = uint8_t(script[i]);
    if (c == 0 && i + 1 < script.size()) {
      keys_.push_back(uint16_t(uint8_t(script[++i]) << 8));
    } else {
      keys_.push_back(c);
    }
  }
}

std::optional<uint16_t> ScriptKeys::peek() {
  if (keys_.empty()) return std::nullopt;
  return keys_.front();
}

std::optional<uint16_t> ScriptKeys::take() {
  if (keys_.empty()) return std::nullopt;
  uint16_t k = keys_.front();
  keys_.pop_front();
  return k;
}

std::string unescape_keys(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char e = text[++i];
    switch (e) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'e':
        out += '\x1B';
        break;
      case 'x': {
        std::string hex(text.substr(i + 1, 2));
        size_t used = 0;
        int v = hex.empty() ? 0 : std::stoi(hex, &used, 16);
        out += char(v);
        i += used;
        break;
      }
      default:
        out += e;
    }
  }
  return out;
}

TerminalKeys::TerminalKeys(int fd) : fd_(fd), terminal_(::isatty(fd) != 0) {}

TerminalKeys::~TerminalKeys() {
  if (raw_ && saved_) ::tcsetattr(fd_, TCSADRAIN, saved_.get());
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
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) raw_ = true;  // keys typed ahead stay
}

uint16_t TerminalKeys::key_of(uint8_t byte) {
  if (byte == 0x7F) return 0x0E08;  // the erase key is backspace
  if (byte == '\n') return 0x1C0D;  // Enter
  if (byte == '\r') return 0x1C0D;
  return byte;
}

bool TerminalKeys::fill(bool wait) {
  if (!buffer_.empty()) return true;
  if (ended_) return false;
  enter_raw_mode();
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, wait ? -1 : 0);
  if (ready <= 0) return false;
  uint8_t bytes[64];
  ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n <= 0) {
    // The end of a pipe or file: programs see one Ctrl-Z, then no more keys.
    ended_ = true;
    buffer_.push_back(0x1A);
    return true;
  }
  for (ssize_t i = 0; i < n; ++i) buffer_.push_back(key_of(bytes[i]));
  return true;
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
