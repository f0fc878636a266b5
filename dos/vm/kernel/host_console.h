// The console's two ends on the host: where the bytes that programs write to the console go,
// and where keys come from (the host terminal, or a script of keys in tests).
#pragma once
#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct termios;

namespace vm {

class Clock;

// The shift keys a key source can hold, in bits of its own; each machine class's keyboard BIOS
// reports them in its own form.
namespace shift_keys {
inline constexpr uint8_t shift = 0x01, ctrl = 0x02, alt = 0x04, caps = 0x08, kana = 0x10,
                         graph = 0x20;
}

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
  // The shift keys held now (shift_keys bits).
  virtual uint8_t shift_state() { return 0; }
  // The clock that held-back keys wait on; its time now is the start of the script.
  virtual void attach_clock(Clock*) {}
  // Ctrl-C on the host (SIGINT) as the next key, for a source that reads the host's keys; safe
  // in a signal handler. False when the source takes no keys from the host.
  virtual bool break_key() { return false; }
};

// A script of keys. Raw bytes (add) are keys one by one, a 00h byte followed by a scan code an
// extended key. A script text (add_script) also has escapes:
//   \r \n \t \e \\ and \xNN (a byte; \x00\xNN is the extended key with scan code NN);
//   \{NAMES}  from here the shift keys named are held (shift ctrl alt caps kana graph, blank or
//             comma between them); \{} releases them all. The change comes when the keys
//             before it have been read.
//   \[N]      the keys after it are held back until N seconds (a fraction allowed) after the
//             start; the keys before the first one wait from the start.
class ScriptKeys : public KeySource {
 public:
  explicit ScriptKeys(std::string_view raw = {});
  void add(std::string_view raw);
  // false with a message in error when the text is malformed; nothing is added then.
  bool add_script(std::string_view text, std::string& error);
  std::optional<uint16_t> peek() override;
  std::optional<uint16_t> take() override;
  bool exhausted() const override { return keys_left_ == 0; }
  uint8_t shift_state() override;
  void attach_clock(Clock* clock) override;

 private:
  struct Event {
    bool is_key;
    uint16_t value;   // the key, or the shift keys held from here on
    int64_t due = 0;  // micros after the start
  };
  static void add_bytes(std::deque<Event>& to, std::string_view raw, int64_t due);
  int64_t now() const;
  void settle();  // applies the shift changes that have come

  std::deque<Event> events_;
  size_t keys_left_ = 0;
  uint8_t held_ = 0;
  Clock* clock_ = nullptr;
  int64_t origin_ = 0;
};

// The host's standard input. A terminal is switched to raw input without echo on the first key
// read (and back when this ends); Enter gives CR and the erase key backspace, as on a PC. A
// pipe or a file gives its bytes, a line feed as CR, and one Ctrl-Z at its end.
class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(int fd = 0);
  ~TerminalKeys() override;
  std::optional<uint16_t> peek() override;
  std::optional<uint16_t> take() override;
  bool exhausted() const override { return ended_ && buffer_.empty() && !break_pending_; }
  bool break_key() override {
    break_pending_ = 1;
    return true;
  }

 private:
  void enter_raw_mode();
  bool fill(bool wait);
  void take_bytes(std::string bytes);
  static uint16_t key_of(uint8_t byte);

  int fd_;
  bool terminal_;
  bool raw_ = false;
  bool ended_ = false;
  std::unique_ptr<::termios> saved_;
  std::deque<uint16_t> buffer_;
  volatile std::sig_atomic_t break_pending_ = 0;
};

// Puts the terminal back as it was when vdos is ended by a signal (SIGTERM, SIGHUP, a crash)
// while its keys are read raw, then lets the signal do what it does.
void restore_terminal_on_signals();

}  // namespace vm
