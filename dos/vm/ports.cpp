#include "dos/vm/ports.h"

#include "dos/vm/bios/bios.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"

namespace vm {

namespace {

constexpr uint32_t timer_hertz = 1193182;
// Reading a timer counter is how a program waits briefly: the virtual clock moves on by this
// much at each read, so such a wait ends.
constexpr int64_t timer_read_micros = 10;
constexpr uint8_t empty_bus = 0xFF;

// The CMOS clock's registers.
enum : uint8_t {
  cmos_seconds = 0x00,
  cmos_minutes = 0x02,
  cmos_hours = 0x04,
  cmos_weekday = 0x06,
  cmos_day = 0x07,
  cmos_month = 0x08,
  cmos_year = 0x09,
  cmos_status_a = 0x0A,
  cmos_status_b = 0x0B,
  cmos_status_c = 0x0C,
  cmos_status_d = 0x0D,
  cmos_century = 0x32,
};
constexpr uint8_t status_b_24_hour = 0x02;  // and BCD, as the BIOS keeps it
constexpr uint8_t status_d_valid = 0x80;

// The keyboard controller's status: system flag, keyboard not inhibited; bit 0 when a byte
// waits at port 60h.
constexpr uint8_t controller_status = 0x14;

}  // namespace

Ports::Ports(Machine& m) : m_(m) {
  // Base memory 640 KB, as the setup program stores it.
  cmos_[0x15] = 0x80;
  cmos_[0x16] = 0x02;
}

int64_t Ports::now() {
  return dos_io(m_).clock().peek();
}

void Ports::record(uint16_t port, uint16_t value, bool word) {
  writes_.push_back(Write{port, value, word});
}

uint16_t Ports::read16(uint16_t port) {
  uint8_t low = read8(port);
  return uint16_t(low | read8(uint16_t(port + 1)) << 8);
}

void Ports::write16(uint16_t port, uint16_t value) {
  record(port, value, true);
  size_t kept = writes_.size();
  write8(port, uint8_t(value));
  write8(uint16_t(port + 1), uint8_t(value >> 8));
  writes_.resize(kept);  // recorded once, as the word it was
}

uint8_t Ports::read8(uint16_t port) {
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
      return read_timer(timer_[port - 0x40]);
    case 0x60:
      return read_keyboard_data();
    case 0x61: {
      // Bit 4 follows the memory refresh, which programs watch to wait: it changes at every read.
      refresh_toggle_ = !refresh_toggle_;
      const TimerChannel& speaker = timer_[2];
      uint32_t period = speaker.reload ? speaker.reload : 0x10000;
      bool out2 = timer_count(speaker) > period / 2;
      return uint8_t((port61_ & 0x0F) | (refresh_toggle_ ? 0x10 : 0) | (out2 ? 0x20 : 0));
    }
    case 0x64:
      return uint8_t(controller_status | (controller_reply_ || key_waiting() ? 0x01 : 0));
    case 0x71:
      return read_cmos();
    default:
      return empty_bus;
  }
}

void Ports::write8(uint16_t port, uint8_t value) {
  record(port, value, false);
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
      write_timer(timer_[port - 0x40], value);
      break;
    case 0x43:
      timer_control(value);
      break;
    case 0x60:
      if (output_port_next_) {
        output_port_ = value;
        output_port_next_ = false;
      } else {
        controller_reply_ = 0xFA;  // the keyboard acknowledges every command
      }
      break;
    case 0x61:
      port61_ = value & 0x0F;
      break;
    case 0x64:
      keyboard_command(value);
      break;
    case 0x70:
      cmos_index_ = value & 0x7F;  // bit 7 masks the NMI
      break;
    case 0x71:
      write_cmos(value);
      break;
    default:
      break;  // an empty bus
  }
}

// ---- Timer ----

uint16_t Ports::timer_count(const TimerChannel& c) {
  uint32_t period = c.reload ? c.reload : 0x10000;
  int64_t elapsed = (now() - c.loaded_at) * timer_hertz / 1000000;
  if (elapsed < 0) elapsed = 0;
  return uint16_t(period - uint32_t(elapsed % period));
}

uint8_t Ports::read_timer(TimerChannel& c) {
  dos_io(m_).clock().advance(timer_read_micros);
  uint16_t value = c.latched ? *c.latched : timer_count(c);
  uint8_t byte = 0;
  switch (c.access) {
    case 1:
      byte = uint8_t(value);
      c.latched.reset();
      break;
    case 2:
      byte = uint8_t(value >> 8);
      c.latched.reset();
      break;
    default:
      byte = c.high_next_read ? uint8_t(value >> 8) : uint8_t(value);
      if (c.high_next_read) c.latched.reset();
      c.high_next_read = !c.high_next_read;
  }
  return byte;
}

void Ports::write_timer(TimerChannel& c, uint8_t value) {
  switch (c.access) {
    case 1:
      c.reload = uint16_t((c.reload & 0xFF00) | value);
      break;
    case 2:
      c.reload = uint16_t((c.reload & 0x00FF) | value << 8);
      break;
    default:
      if (c.high_next_write) {
        c.reload = uint16_t((c.reload & 0x00FF) | value << 8);
      } else {
        c.reload = uint16_t((c.reload & 0xFF00) | value);
      }
      c.high_next_write = !c.high_next_write;
      if (c.high_next_write) return;  // the count is loaded with its second byte
  }
  c.loaded_at = now();
}

// 43h: bits 7-6 the channel, 5-4 the access (0 latches the count), 3-1 the mode.
void Ports::timer_control(uint8_t value) {
  uint8_t channel = value >> 6;
  if (channel == 3) return;  // read-back, which the first timers lacked
  TimerChannel& c = timer_[channel];
  uint8_t access = (value >> 4) & 3;
  if (access == 0) {
    if (!c.latched) c.latched = timer_count(c);
    return;
  }
  c.access = access;
  c.high_next_write = false;
  c.high_next_read = false;
  c.latched.reset();
}

// ---- CMOS clock ----

uint8_t Ports::read_cmos() {
  auto time = [this] { return date_time_of(now()); };
  switch (cmos_index_) {
    case cmos_seconds:
      // The seconds are what a program polls to wait: reading them is a poll.
      dos_io(m_).clock().tick();
      return bcd(time().second);
    case cmos_minutes:
      return bcd(time().minute);
    case cmos_hours:
      return bcd(time().hour);
    case cmos_weekday:
      return uint8_t(weekday_of(time()) + 1);  // 1 = Sunday
    case cmos_day:
      return bcd(time().day);
    case cmos_month:
      return bcd(time().month);
    case cmos_year:
      return bcd(time().year % 100);
    case cmos_century:
      return bcd(time().year / 100);
    case cmos_status_a:
      return 0x26;  // 32768 Hz time base, 1024 Hz rate, no update in progress
    case cmos_status_b:
      return status_b_24_hour;
    case cmos_status_c:
      return 0;
    case cmos_status_d:
      return status_d_valid;
    default:
      return cmos_[cmos_index_];
  }
}

// The clock's registers follow the machine's clock; writes to them are recorded and dropped.
void Ports::write_cmos(uint8_t value) {
  switch (cmos_index_) {
    case cmos_seconds:
    case cmos_minutes:
    case cmos_hours:
    case cmos_weekday:
    case cmos_day:
    case cmos_month:
    case cmos_year:
    case cmos_century:
    case cmos_status_a:
    case cmos_status_b:
    case cmos_status_c:
    case cmos_status_d:
      return;
    default:
      cmos_[cmos_index_] = value;
  }
}

// ---- Keyboard controller ----

bool Ports::key_waiting() {
  return dos_io(m_).keys().peek().has_value();
}

uint8_t Ports::read_keyboard_data() {
  if (controller_reply_) {
    uint8_t reply = *controller_reply_;
    controller_reply_.reset();
    return reply;
  }
  // The scan code of the key waiting (the BIOS has not taken it yet), or of the last one.
  if (std::optional<uint16_t> key = dos_io(m_).keys().peek()) {
    last_scan_code_ = uint8_t(*key >> 8);
  }
  return last_scan_code_;
}

void Ports::keyboard_command(uint8_t command) {
  switch (command) {
    case 0xAA:  // self test
      controller_reply_ = 0x55;
      break;
    case 0xAB:  // interface test
      controller_reply_ = 0x00;
      break;
    case 0x20:  // read the command byte: interrupts on, system flag, translation
      controller_reply_ = 0x45;
      break;
    case 0xD0:
      controller_reply_ = output_port_;
      break;
    case 0xD1:
      output_port_next_ = true;
      break;
    default:
      break;
  }
}

}  // namespace vm
