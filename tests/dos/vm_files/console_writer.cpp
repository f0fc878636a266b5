// A machine whose console and keyboard are the host's own, running one of three programs that
// the console tests start on a terminal (in tmux), into a file or from a pipe:
//   (no argument)  writes Shift-JIS text in several ways;
//   keys           shows the code of each key read with 08h until "q";
//   lines          reads standard input with 3Fh twice and shows what came.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/program.h"
#include "dos/vm/machine.h"

namespace {

// "日本語" and half-width "ｶﾅ" in Shift-JIS.
constexpr std::string_view japanese = "\x93\xFA\x96\x7B\x8C\xEA\xB6\xC5";

class Writer {
 public:
  uint8_t main(const dos::Startup&) {
    std::copy(japanese.begin(), japanese.end(), text);
    (void)dos::write_text(dos::stdout_handle, std::string_view(text, 8));
    // A double-byte character split over two writes still arrives whole.
    (void)dos::write_text(dos::stdout_handle, std::string_view(text, 1));
    (void)dos::write_text(dos::stdout_handle, std::string_view(text + 1, 1));
    text[8] = '$';
    dos::print_dollar(text);
    for (int i = 0; i < 8; ++i) dos::fast_put(uint8_t(text[i]));
    std::copy_n(" END\r\n", 6, text);
    (void)dos::write_text(dos::stdout_handle, std::string_view(text, 6));
    return 0;
  }

 private:
  char text[16];
};
DOS_PROGRAM(Writer, writer_program)

// "[hh]" for a byte, in the instance's own buffer.
void show(char* buffer, uint8_t c) {
  constexpr char hex[] = "0123456789ABCDEF";
  buffer[0] = '[';
  buffer[1] = hex[c >> 4];
  buffer[2] = hex[c & 15];
  buffer[3] = ']';
  (void)dos::write_text(dos::stdout_handle, std::string_view(buffer, 4));
}

class KeyShower {
 public:
  uint8_t main(const dos::Startup&) {
    for (;;) {
      uint8_t c = dos::read_key();
      if (c == 'q') return 0;
      show(text, c);
    }
  }

 private:
  char text[8];
};
DOS_PROGRAM(KeyShower, key_program)

class LineReader {
 public:
  uint8_t main(const dos::Startup&) {
    for (int i = 0; i < 2; ++i) {
      auto n = dos::read(dos::stdin_handle, line, sizeof line);
      for (uint16_t j = 0; n.ok() && j < n.value(); ++j) show(text, uint8_t(line[j]));
      show(text, uint8_t(n.ok() ? n.value() : 0xFF));
    }
    return 0;
  }

 private:
  char line[130];
  char text[8];
};
DOS_PROGRAM(LineReader, line_program)

}  // namespace

int main(int argc, char** argv) {
  vm::Machine machine;
  machine.install_program(writer_program, "WRITER.COM");
  machine.install_program(key_program, "KEYS.COM");
  machine.install_program(line_program, "LINES.COM");
  std::string_view mode = argc > 1 ? argv[1] : "";
  const char* program = mode == "keys"    ? "Z:\\KEYS.COM"
                        : mode == "lines" ? "Z:\\LINES.COM"
                                          : "Z:\\WRITER.COM";
  vm::RunResult result = machine.run(program);
  if (mode == "keys") std::printf(" kind %d\n", int(result.kind));
  return result.code;
}
