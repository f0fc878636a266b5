// CAP.COM: runs one test case in DOSBox with its standard handles on files, which the shell's
// own redirection cannot do for handle 2. "CAP N" reads N.CMD (the program's path, LF, then the
// command tail exactly, without CR), points handle 1 at N.OUT, handle 2 at N.ERR and, when N.IN
// exists, handle 0 at it, runs the program and writes its exit code in decimal to N.RC ("X" and
// the DOS error when it could not be started).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "dos/api/files.h"
#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"

namespace {

constexpr uint16_t tail_at = 0x80;
constexpr size_t max_tail = 126;

class Capture {
 public:
  uint8_t main(const dos::Startup& start);

 private:
  bool read_case_name(uint16_t psp);
  const char* file(std::string_view extension);
  bool load_command();
  bool redirect(uint16_t handle, std::string_view extension, bool create);
  void write_result(std::string_view prefix, uint16_t value);

  std::array<char, 9> case_name_{};
  size_t case_length_ = 0;
  std::array<char, 16> file_name_{};
  std::array<uint8_t, 260> command_{};
  std::array<char, 128> path_{};
  std::array<uint8_t, 128> tail_{};
  std::array<char, 8> text_{};
  dos::ExecBlock block_{};
};

bool Capture::read_case_name(uint16_t psp) {
  std::array<uint8_t, 128> own_tail{};
  dos::copy_from_far(own_tail.data(), dos::FarPtr{tail_at, psp}, 128);
  size_t i = 1;
  const size_t end = 1 + std::min<size_t>(own_tail[0], 126);
  while (i < end && own_tail[i] == ' ') ++i;
  while (i < end && own_tail[i] != ' ' && case_length_ < case_name_.size() - 1) {
    case_name_[case_length_++] = char(own_tail[i++]);
  }
  return case_length_ != 0;
}

const char* Capture::file(std::string_view extension) {
  std::fill(file_name_.begin(), file_name_.end(), 0);
  std::copy_n(case_name_.begin(), case_length_, file_name_.begin());
  std::copy(extension.begin(), extension.end(), file_name_.begin() + case_length_);
  return file_name_.data();
}

bool Capture::load_command() {
  auto handle = dos::open(file(".CMD"), dos::open_mode::read);
  if (!handle) return false;
  auto count = dos::read(*handle, command_.data(), uint16_t(command_.size()));
  dos::close(*handle);
  if (!count) return false;
  const auto begin = command_.begin(), end = begin + *count;
  const auto newline = std::find(begin, end, uint8_t('\n'));
  const size_t path_length = size_t(newline - begin);
  if (newline == end || path_length >= path_.size()) return false;
  std::copy(begin, newline, path_.begin());
  const size_t tail_length = size_t(end - newline - 1);
  if (tail_length > max_tail) return false;
  tail_[0] = uint8_t(tail_length);
  std::copy(newline + 1, end, tail_.begin() + 1);
  tail_[1 + tail_length] = '\r';
  return true;
}

bool Capture::redirect(uint16_t handle, std::string_view extension, bool create) {
  auto file_handle = create ? dos::create(file(extension)) : dos::open(file(extension), 0);
  if (!file_handle) return false;
  const bool done = dos::force_duplicate(*file_handle, handle).ok();
  dos::close(*file_handle);
  return done;
}

void Capture::write_result(std::string_view prefix, uint16_t value) {
  size_t n = 0;
  for (char c : prefix) text_[n++] = c;
  std::array<char, 5> digits{};
  size_t count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count != 0) text_[n++] = digits[--count];
  auto handle = dos::create(file(".RC"));
  if (!handle) return;
  dos::write(*handle, text_.data(), uint16_t(n));
  dos::close(*handle);
}

uint8_t Capture::main(const dos::Startup& start) {
  if (!read_case_name(start.psp) || !load_command()) return 1;
  // An optional input file: absent, handle 0 stays the console.
  redirect(dos::stdin_handle, ".IN", false);
  if (!redirect(dos::stdout_handle, ".OUT", true) || !redirect(dos::stderr_handle, ".ERR", true)) {
    return 2;
  }
  const dos::Status run =
      dos::exec(dos::far_of(path_.data()), dos::far_of(tail_.data()), 0, block_);
  if (!run) {
    write_result("X", run.error_code());
    return 3;
  }
  write_result("", dos::return_code().code);
  return 0;
}

}  // namespace

DOS_PROGRAM(Capture, capture_program)
