// The INT 21h service: the forwarding block, the virtual batch file (search, open, reads,
// seeks, device enquiry, close), the hook state, the launcher service 42FEh, the protected
// shared environment and the swallowed INT 23h requests.
#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/shift_jis.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "selfbatch/launcher/launcher.h"

namespace selfbatch {

using namespace layout;

namespace {

constexpr uint8_t far_jump = 0xEA;
constexpr uint16_t find_record_name = 0x1E;
constexpr uint16_t long_find_record_name = 0x2C;
constexpr uint16_t line_read_size = 0x20;
constexpr uint16_t command_search_mask = 0x13;
constexpr uint16_t answered_search_mask = 0x17;

bool has_marker(uint16_t segment) {
  for (uint16_t i = 0; i < sizeof forwarding::marker; ++i) {
    if (dos::peek8(dos::FarPtr{i, segment}) != forwarding::marker[i]) return false;
  }
  return true;
}

void put_far_jump(dos::FarPtr at, dos::FarPtr to) {
  dos::poke8(at, far_jump);
  dos::poke16(at + 1, to.off);
  dos::poke16(at + 3, to.seg);
}

}  // namespace

uint16_t base_name_at(dos::FarPtr path, uint16_t count) {
  uint16_t base = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t c = dos::peek8(path + i);
    if (c == 0) break;
    if (dos::is_sjis_lead(c)) {
      ++i;
      continue;
    }
    if (c == '\\' || c == ':' || c == '/') base = uint16_t(i + 1);
  }
  return base;
}

// ---------------------------------------------------------------- installing and removing

bool Launcher::install_service() {
  dos::FarPtr current = dos::get_vector(0x21);
  dos::FarPtr entry = dos::make_entry(int21_slot_, &Launcher::on_int21, this);
  uint16_t seg = current.seg;
  if (has_marker(seg) && dos::peek8(dos::FarPtr{forwarding::jump, seg}) != far_jump) {
    // A disabled block of an earlier run: it still sits in the chain, so it becomes ours.
    forwarding_block_ = seg;
    previous_ = dos::FarPtr{dos::peek16(dos::FarPtr{forwarding::previous, seg}),
                            dos::peek16(dos::FarPtr{uint16_t(forwarding::previous + 2), seg})};
    put_far_jump(dos::FarPtr{forwarding::jump, seg}, entry);
    return true;
  }
  auto block = dos::alloc(1);
  if (!block) return false;
  seg = *block;
  for (uint16_t i = 0; i < sizeof forwarding::marker; ++i)
    dos::poke8(dos::FarPtr{i, seg}, forwarding::marker[i]);
  put_far_jump(dos::FarPtr{forwarding::jump, seg}, entry);
  put_far_jump(dos::FarPtr{forwarding::previous_jump, seg}, current);
  forwarding_block_ = seg;
  previous_ = current;
  dos::set_vector(0x21, dos::FarPtr{forwarding::jump, seg});
  return true;
}

void Launcher::remove_service() {
  dos::FarPtr current = dos::get_vector(0x21);
  if (has_marker(current.seg)) {
    dos::Mcb(uint16_t(current.seg - 1)).set_owner(psp_);
    dos::set_vector(
        0x21,
        dos::FarPtr{dos::peek16(dos::FarPtr{forwarding::previous, current.seg}),
                    dos::peek16(dos::FarPtr{uint16_t(forwarding::previous + 2), current.seg})});
    return;
  }
  // Another program sits in front of the block and still passes its calls through it: the
  // block stays, disabled, owned by its own control block so that DOS never releases it.
  dos::poke8(dos::FarPtr{forwarding::jump, forwarding_block_}, 0xEB);
  dos::poke8(dos::FarPtr{uint16_t(forwarding::jump + 1), forwarding_block_}, 0x03);
  dos::Mcb(uint16_t(forwarding_block_ - 1)).set_owner(uint16_t(forwarding_block_ - 1));
}

// ---------------------------------------------------------------- the service

dos::Next Launcher::on_int21(void* self, dos::Regs& r) {
  return static_cast<Launcher*>(self)->serve(r);
}

dos::Next Launcher::answer(dos::Regs& r, uint16_t ax, bool carry) {
  r.ax = ax;
  r.set_carry(carry);
  return dos::Next::ret();
}

dos::Next Launcher::serve(dos::Regs& r) {
  bool virtual_handle = virtual_handle_ != no_handle && r.bx == virtual_handle_;
  bool takes_commands = (flags_ & (flag::keywords | flag::embedded)) != 0;
  switch (r.ah) {
    case 0x3D:  // open
      if (ends_with_virtual_name(dos::FarPtr{r.dx, r.ds})) return open_virtual_file(r);
      break;
    case 0x4E:  // find first
      return find_first(r);
    case 0x71:  // long-name find first
      if (r.al == 0x4E) return find_first(r);
      break;
    case 0x3F:  // read
      if (virtual_handle) return read_virtual_file(r);
      if (r.cx == line_read_size) hook_ = HookState::idle;  // another batch file's line
      break;
    case 0x3E:  // close: DOS closes the duplicate
      if (virtual_handle) virtual_handle_ = no_handle;
      break;
    case 0x42:  // seek, and the launcher service
      if (r.al == 0xFE && (r.bx == 0xFFFF || r.bx == 0xFFFE)) return launcher_service(r);
      if (virtual_handle) return seek_virtual_file(r);
      break;
    case 0x4A:  // resize: nobody moves the shared environment while the script runs
      if (r.es == shared_environment_)
        return answer(r, uint16_t(dos::Error::insufficient_memory), true);
      break;
    case 0x4B:
      if (r.al == 0x00 && takes_commands) return take_over_exec(r);
      break;
    case 0x25:
      if (r.al == 0x23 && (flags_ & flag::ignore_break) && interpreter_segment_ != 0 &&
          r.ds == interpreter_segment_) {
        r.set_carry(false);
        return dos::Next::ret();
      }
      if (r.al == 0x22 && (flags_ & flag::ignore_break) && interpreter_segment_ == 0)
        interpreter_segment_ = r.ds;
      break;
    case 0x44:
      if (r.al == 0x00 && virtual_handle) {
        r.dx = 0;
        r.set_carry(false);
        return dos::Next::ret();
      }
      break;
    default:
      break;
  }
  return pass(r);
}

bool Launcher::ends_with_virtual_name(dos::FarPtr name) {
  uint16_t length = 0;
  while (length < longest_name && dos::peek8(name + length) != 0) ++length;
  if (length == longest_name || length < name_length_) return false;
  uint16_t from = uint16_t(length - name_length_);
  for (uint16_t i = 0; i < name_length_; ++i) {
    if (dos::peek8(name + uint16_t(from + i)) != command_line_[name_at_ + i]) return false;
  }
  return true;
}

bool Launcher::starts_with_virtual_stem(dos::FarPtr name) {
  for (uint16_t i = 0; i + 3 < name_length_; ++i) {
    if (dos::peek8(name + i) != command_line_[name_at_ + i]) return false;
  }
  return true;
}

dos::Next Launcher::open_virtual_file(dos::Regs& r) {
  read_position_ = 0;
  auto handle = dos::duplicate(dos::stdprn_handle);
  // Without a duplicate there is no genuine handle to give: the open fails with the error of
  // the duplication, as an open that ran out of handles would (this launcher's choice).
  if (!handle) return answer(r, handle.error_code(), true);
  virtual_handle_ = *handle;
  return answer(r, *handle, false);
}

dos::FarPtr Launcher::found_name_field(uint16_t function, dos::FarPtr record) {
  if (function == 0x714E) return record + long_find_record_name;
  return dos::get_dta() + find_record_name;
}

dos::Next Launcher::find_first(dos::Regs& r) {
  if (starts_with_virtual_stem(dos::FarPtr{r.dx, r.ds})) {
    if (first_search_done_) return answer(r, 0, false);
    first_search_done_ = true;
    // The found name: the base name of the virtual name.
    uint16_t base = base_name_at(dos::far_of(command_line_ + name_at_), name_length_);
    dos::FarPtr field = found_name_field(r.ah == 0x71 ? 0x714E : 0x4E, dos::FarPtr{r.di, r.es});
    for (uint16_t i = base; i < name_length_; ++i)
      dos::poke8(field + uint16_t(i - base), command_line_[name_at_ + i]);
    dos::poke8(field + uint16_t(name_length_ - base), 0);
    prepare_interpreter(r);
    return answer(r, 0, false);
  }
  if (r.cx == command_search_mask) {
    r.cx = answered_search_mask;
    if (flags_ & (flag::keywords | flag::embedded)) return answer_command_search(r);
  }
  return pass(r);
}

dos::Next Launcher::read_virtual_file(dos::Regs& r) {
  bool line_read = r.cx == line_read_size;
  if (line_read) {
    if (batch_segment_ == 0xFFFF && prepared_)
      batch_segment_ = dos::peek16(batch_segment_variable_);
    if (hook_ == HookState::idle) hook_ = HookState::line_read;
    if (pending_return_code_ != no_return_code && prepared_) {
      dos::poke16(return_code_word_, pending_return_code_);
      pending_return_code_ = no_return_code;
    }
  }
  // What is left, counted without adding to the position: a seek may have put it anywhere.
  uint32_t left = read_position_ < script_length_ ? script_length_ - read_position_ : 0;
  uint16_t count = r.cx >= left ? uint16_t(left) : r.cx;
  uint32_t from = read_position_;
  read_position_ += count;
  if (line_read && (count == 0 || script_byte(from) == 0x1A)) restore_environment_word();
  copy_from_script(from, dos::FarPtr{r.dx, r.ds}, count);
  return answer(r, count, false);
}

dos::Next Launcher::seek_virtual_file(dos::Regs& r) {
  uint32_t offset = uint32_t(r.cx) << 16 | r.dx;
  switch (r.al) {
    case 0:
      read_position_ = offset;
      break;
    case 1:
      read_position_ += offset;
      break;
    default:
      read_position_ = script_length_ + offset;
      break;
  }
  r.dx = uint16_t(read_position_ >> 16);
  return answer(r, uint16_t(read_position_), false);
}

dos::Next Launcher::launcher_service(dos::Regs& r) {
  if (r.bx == 0xFFFF) {
    if (r.cx != 0) return answer(r, uint16_t(dos::Error::invalid_function), true);
    dos::FarPtr word = dos::far_of(&shared_environment_);
    r.dx = word.seg;
    r.bx = word.off;
    return answer(r, 0, false);
  }
  r.bx = 0xFEFF;
  r.dl = mode_;
  r.set_carry(false);
  return dos::Next::ret();
}

void Launcher::restore_environment_word() {
  if (!environment_swapped_) return;
  dos::poke16(environment_word_, saved_environment_word_);
  environment_swapped_ = false;
}

}  // namespace selfbatch
