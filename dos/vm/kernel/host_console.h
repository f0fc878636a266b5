// The console's two ends on the host: where the bytes that programs write to the console go,
// and where keys come from (the host terminal, or a script of keys in tests).
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct termios;

namespace vm {

class ConsoleOutput {
 public:
  virtual ~ConsoleOutput() = default;
  virtual void write(std::string_view bytes) = 0;
};

// The host's standard output: bytes unchanged, except that on a UTF-8 terminal Shift-JIS text
// is shown as the characters it stands for. Files and pipes receive the bytes as written.
class HostConsoleOutput : public ConsoleOutput {
 public:
  explicit HostConsoleOutput(int fd = 1);
  ~HostConsoleOutput() override;
  void write(std::string_view bytes) override;

 private:
  void write_raw(std::string_view bytes);
  void write_converted(std::string_view bytes);

  int fd_;
  void* converter_ = nullptr;  // iconv_t from CP932 to UTF-8, on a UTF-8 terminal only
  std::string pending_lead_;   // a lead byte whose second half has not been written yet
};

// What a test reads back.
class CapturedOutput : public ConsoleOutput {
 public:
  void write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

// Keys as the keyboard BIOS gives them: scan code in the high byte, character in the low.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key if one is waiting, without taking it.
  virtual std::optional<uint16_t> peek() = 0;
  // The next key, waiting for it; nullopt when no key will ever come (a script has run out).
  virtual std::optional<uint16_t> take() = 0;
  // No key will ever come again.
  virtual bool exhausted() const = 0;
};

// A script of keys: each byte is a key; a 00h byte followed by a scan code is an extended key.
class ScriptKeys : public KeySource {
 public:
  explicit ScriptKeys(std::string_view script = {});
  void add(std::string_view script);
  std::optional<uint16_t> peek() override;
  std::optional<uint16_t> take() override;
  bool exhausted() const override { return keys_.empty(); }

 private:
  std::deque<uint16_t> keys_;
};

// "\r", "\n", "\t", "\e", "\\", "\xNN" in a key script given on a command line.
std::string unescape_keys(std::string_view text);

// The host's standard input. A terminal is switched to raw input without echo on the first key
// read (and back when this ends); Enter gives CR and the erase key backspace, as on a PC. A
// pipe or a file gives its bytes, a line feed as CR, and one Ctrl-Z at its end.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd = 0);
  ~TerminalKeys() override;
  std::optional<uint16_t> peek() override;
  std::optional<uint16_t> take() override;
  bool exhausted() const override { return ended_ && buffer_.empty(); }

 private:
  void enter_raw_mode();
  bool fill(bool wait);
  static uint16_t key_of(uint8_t byte);

  int fd_;
  bool terminal_;
  bool raw_ = false;
  bool ended_ = false;
  std::unique_ptr<::termios> saved_;
  std::deque<uint16_t> buffer_;
};

}  // namespace vm
