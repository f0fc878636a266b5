#include "kez/frontend/console.h"

#include <algorithm>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "kez/frontend/text.h"

namespace kez {

void Console::write(uint16_t handle, std::string_view s) {
  while (!s.empty()) {
    size_t n = std::min(s.size(), sizeof buffer_);
    std::copy_n(s.data(), n, buffer_);
    // Console writes are never tested: there is nowhere left to report a failure.
    (void)dos::write_text(handle, std::string_view(buffer_, n));
    s.remove_prefix(n);
  }
}

void Console::text(std::string_view s) {
  if (quiet_ && !s.empty()) write_held_context();
  write(dos::stderr_handle, s);
}

void Console::notice(std::string_view s) {
  if (!quiet_) write(dos::stderr_handle, s);
}

void Console::notice_count(uint32_t value) {
  char digits[10];
  notice(std::string_view(digits, format_count(value, digits)));
}

void Console::context_name(std::string_view name) {
  char shown[260];
  size_t n = lower_display(name.substr(0, sizeof shown), shown);
  input_context_ = held_length_ = 0;
  context(std::string_view(shown, n));
}

void Console::context(std::string_view s) {
  if (!quiet_) return write(dos::stderr_handle, s);
  hold(s, held_length_);
  input_context_ = held_length_;
}

void Console::file_context(std::string_view s) {
  if (!quiet_) return;
  held_length_ = input_context_;
  hold(s, held_length_);
}

void Console::hold(std::string_view s, uint16_t& length) {
  size_t n = std::min(s.size(), sizeof held_ - length);
  std::copy_n(s.data(), n, held_ + length);
  length = static_cast<uint16_t>(length + n);
}

// Once written, a context is not written again before the next one.
void Console::write_held_context() {
  if (held_length_ == 0) return;
  uint16_t n = held_length_;
  input_context_ = held_length_ = 0;
  write(dos::stderr_handle, std::string_view(held_, n));
}

void Console::with_switch_char(std::string_view s, char switch_char, bool to_stdout) {
  if (quiet_ && !to_stdout) write_held_context();
  char line[160];
  while (!s.empty()) {
    size_t end = std::min(s.find('\n'), s.size() - 1) + 1;
    std::string_view piece = s.substr(0, std::min(end, sizeof line));
    write(to_stdout ? dos::stdout_handle : dos::stderr_handle,
          std::string_view(line, replace_switch_marks(piece, switch_char, line)));
    s.remove_prefix(piece.size());
  }
}
void Console::text_to_stdout(std::string_view s) {
  write(dos::stdout_handle, s);
}

void Console::byte(uint8_t c) {
  char one = static_cast<char>(c);
  write(dos::stderr_handle, std::string_view(&one, 1));
}

void Console::number(uint32_t value) {
  char digits[10];
  text(std::string_view(digits, format_decimal(value, digits)));
}

void Console::count(uint32_t value) {
  char digits[10];
  text(std::string_view(digits, format_count(value, digits)));
}

void Console::lower_name(std::string_view name) {
  char shown[260];
  size_t n = visible_lower_display(name.substr(0, sizeof shown), shown);
  text(std::string_view(shown, n));
}

Outcome InputStream::read(uint8_t* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  while (got < count) {
    if (position_ == valid_) {
      dos::Result<uint16_t> r = dos::read_far(handle_, buffers_.input(), buffers_.size);
      if (!r) return Outcome::fail(Msg::input_read_error);
      if (*r == 0) break;
      valid_ = *r;
      position_ = 0;
    }
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count - got, valid_ - position_));
    dos::copy_from_far(buffer + got, buffers_.input() + position_, n);
    position_ = static_cast<uint16_t>(position_ + n);
    got += n;
  }
  return Outcome::ok();
}

Outcome InputStream::rewind() {
  valid_ = position_ = 0;
  if (!dos::seek(handle_, 0, dos::SeekOrigin::start)) return Outcome::fail(Msg::input_read_error);
  return Outcome::ok();
}

Outcome OutputStream::write(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(count, buffers_.size - used_));
    dos::copy_to_far(buffers_.output() + used_, bytes, n);
    used_ = static_cast<uint16_t>(used_ + n);
    bytes += n;
    count -= n;
    if (used_ == buffers_.size) {
      Outcome o = flush();
      if (!o.done()) return o;
    }
  }
  return Outcome::ok();
}

Outcome OutputStream::flush() {
  if (used_ == 0) return Outcome::ok();
  uint16_t n = used_;
  used_ = 0;
  dos::Result<uint16_t> r = dos::write_far(handle_, buffers_.output(), n);
  // A short write is a full disk; kez text holds no ^Z, so a cooked console never stops it.
  if (!r || *r != n) return Outcome::fail(Msg::file_write_error);
  return Outcome::ok();
}

ByteSource::Answer HandleSource::read(uint8_t* buffer, uint16_t count) {
  dos::Result<uint16_t> r = dos::read(handle_, buffer, count);
  if (!r) return {false, 0};
  return {true, *r};
}

bool HandleSource::rewind() {
  return dos::seek(handle_, 0, dos::SeekOrigin::start).ok();
}

}  // namespace kez
