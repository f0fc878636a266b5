#include "dos/api/console.h"

#include "dos/api/call.h"

namespace dos {

using namespace call_detail;

namespace {

Regs with_dl(uint16_t ax, uint8_t dl) {
  Regs r = call(ax);
  r.dl = dl;
  return r;
}

}  // namespace

Result<uint16_t> write_text(uint16_t handle, std::string_view text) {
  Regs r = call(0x4000);
  r.bx = handle;
  r.cx = uint16_t(text.size());
  FarPtr p = far_of(text.data());
  r.ds = p.seg;
  r.dx = p.off;
  r = int21(r);
  if (r.carry()) return Error(r.ax);
  return r.ax;
}

void print_dollar(const char* text) {
  Regs r = call(0x0900);
  FarPtr p = far_of(text);
  r.ds = p.seg;
  r.dx = p.off;
  int21(r);
}

void put_char(uint8_t c) {
  int21(with_dl(0x0200, c));
}

void direct_put(uint8_t c) {
  // FFh would mean "read"; DOS cannot write it through this function.
  if (c != 0xFF) int21(with_dl(0x0600, c));
}

std::optional<uint8_t> direct_get() {
  Regs r = int21(with_dl(0x0600, 0xFF));
  if (r.zero()) return std::nullopt;
  return r.al;
}

uint8_t read_key_echo() {
  return int21(call(0x0100)).al;
}
uint8_t read_key_raw() {
  return int21(call(0x0700)).al;
}
uint8_t read_key() {
  return int21(call(0x0800)).al;
}
bool key_waiting() {
  return int21(call(0x0B00)).al == 0xFF;
}

void read_line(uint8_t* buffer) {
  Regs r = call(0x0A00);
  FarPtr p = far_of(buffer);
  r.ds = p.seg;
  r.dx = p.off;
  int21(r);
}

uint8_t flush_and(uint8_t function, uint8_t dl, uint8_t* line_buffer) {
  Regs r = call(uint16_t(0x0C00 | function));
  r.dl = dl;
  if (line_buffer != nullptr) {
    FarPtr p = far_of(line_buffer);
    r.ds = p.seg;
    r.dx = p.off;
  }
  return int21(r).al;
}

void fast_put(uint8_t c) {
  Regs r{};
  r.al = c;
  interrupt(0x29, r);
}

uint16_t bios_read_key() {
  return interrupt(0x16, call(0x0000)).ax;
}

std::optional<uint16_t> bios_peek_key() {
  Regs r = interrupt(0x16, call(0x0100));
  if (r.zero()) return std::nullopt;
  return r.ax;
}

uint8_t bios_shift_state() {
  return interrupt(0x16, call(0x0200)).al;
}

BiosTicks bios_ticks() {
  Regs r = interrupt(0x1A, call(0x0000));
  return BiosTicks{(uint32_t(r.cx) << 16) | r.dx, r.al != 0};
}

Date get_date() {
  Regs r = int21(call(0x2A00));
  return Date{r.cx, r.dh, r.dl, r.al};
}

Status set_date(const Date& d) {
  Regs r = call(0x2B00);
  r.cx = d.year;
  r.dh = d.month;
  r.dl = d.day;
  return int21(r).al == 0 ? Status() : Status(Error::invalid_data);
}

Time get_time() {
  Regs r = int21(call(0x2C00));
  return Time{r.ch, r.cl, r.dh, r.dl};
}

Status set_time(const Time& t) {
  Regs r = call(0x2D00);
  r.ch = t.hour;
  r.cl = t.minute;
  r.dh = t.second;
  r.dl = t.hundredths;
  return int21(r).al == 0 ? Status() : Status(Error::invalid_data);
}

}  // namespace dos
