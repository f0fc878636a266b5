// The machine's I/O port space, with the devices that batch files probe: the timer at 40h-43h
// with the speaker gate at 61h, the keyboard controller at 60h/64h and the CMOS clock at
// 70h/71h, which reads the machine's clock. Every other port is an empty bus: it reads FFh and
// ignores writes. Word accesses are two byte accesses, port and port + 1. Every write is kept
// in a record that tests read.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vm {

class Machine;

class Ports {
 public:
  explicit Ports(Machine& m);

  uint8_t read8(uint16_t port);
  void write8(uint16_t port, uint8_t value);
  uint16_t read16(uint16_t port);
  void write16(uint16_t port, uint16_t value);

  struct Write {
    uint16_t port;
    uint16_t value;
    bool word;
    bool operator==(const Write&) const = default;
  };
  const std::vector<Write>& writes() const { return writes_; }
  // The speaker sounds while the timer's gate and the speaker bit of port 61h are both on.
  bool speaker_on() const { return (port61_ & 0x03) == 0x03; }

 private:
  struct TimerChannel {
    uint16_t reload = 0;  // 0 counts 65536
    uint8_t access = 3;   // 1 low byte, 2 high byte, 3 low then high
    bool high_next_write = false;
    bool high_next_read = false;
    std::optional<uint16_t> latched;
    int64_t loaded_at = 0;  // micros of the machine's clock
  };
  uint16_t timer_count(const TimerChannel& c);
  uint8_t read_timer(TimerChannel& c);
  void write_timer(TimerChannel& c, uint8_t value);
  void timer_control(uint8_t value);
  uint8_t read_cmos();
  void write_cmos(uint8_t value);
  void keyboard_command(uint8_t command);
  uint8_t read_keyboard_data();
  bool key_waiting();
  int64_t now();
  void record(uint16_t port, uint16_t value, bool word);

  Machine& m_;
  std::array<TimerChannel, 3> timer_{};
  uint8_t port61_ = 0;
  bool refresh_toggle_ = false;
  uint8_t cmos_index_ = 0;
  std::array<uint8_t, 128> cmos_{};
  std::optional<uint8_t> controller_reply_;
  uint8_t last_scan_code_ = 0;
  bool output_port_next_ = false;
  uint8_t output_port_ = 0xDF;  // A20 on, no reset
  std::vector<Write> writes_;
};

}  // namespace vm
