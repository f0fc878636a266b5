// The DOS structures as views over far memory, with named fields. Program code uses the
// aliases at the end (Psp, Mcb, ...), which read through dos::peek and dos::poke; the virtual
// machine instantiates the same templates over its own memory, so each layout exists once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dos/api/platform.h"

namespace dos {

// Far memory through the platform primitives.
struct FarAccess {
  uint8_t read8(FarPtr p) const { return peek8(p); }
  uint16_t read16(FarPtr p) const { return peek16(p); }
  void write8(FarPtr p, uint8_t v) const { poke8(p, v); }
  void write16(FarPtr p, uint16_t v) const { poke16(p, v); }
};

template <class Access>
class View {
 public:
  constexpr FarPtr address() const { return base_; }

 protected:
  constexpr View(FarPtr base, Access access) : access_(access), base_(base) {}
  uint8_t u8(uint16_t off) const { return access_.read8(base_ + off); }
  uint16_t u16(uint16_t off) const { return access_.read16(base_ + off); }
  uint32_t u32(uint16_t off) const { return u16(off) | uint32_t(u16(off + 2)) << 16; }
  FarPtr far(uint16_t off) const { return FarPtr{u16(off), u16(off + 2)}; }
  void set_u8(uint16_t off, uint8_t v) const { access_.write8(base_ + off, v); }
  void set_u16(uint16_t off, uint16_t v) const { access_.write16(base_ + off, v); }
  void set_far(uint16_t off, FarPtr v) const {
    set_u16(off, v.off);
    set_u16(off + 2, v.seg);
  }

  Access access_;
  FarPtr base_;
};

// Program segment prefix: 256 bytes in front of every program.
template <class Access>
class BasicPsp : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint16_t size = 0x100;
  static constexpr uint16_t int20_offset = 0x00;
  static constexpr uint16_t memory_top_offset = 0x02;
  static constexpr uint16_t dispatcher_call_offset = 0x05;
  static constexpr uint16_t terminate_offset = 0x0A;
  static constexpr uint16_t ctrl_break_offset = 0x0E;
  static constexpr uint16_t critical_error_offset = 0x12;
  static constexpr uint16_t parent_offset = 0x16;
  static constexpr uint16_t handles_offset = 0x18;
  static constexpr uint16_t default_handle_count = 20;
  static constexpr uint16_t environment_offset = 0x2C;
  static constexpr uint16_t stack_offset = 0x2E;
  static constexpr uint16_t handle_count_offset = 0x32;
  static constexpr uint16_t handle_table_offset = 0x34;
  static constexpr uint16_t previous_psp_offset = 0x38;
  static constexpr uint16_t dos_version_offset = 0x40;
  static constexpr uint16_t int21_retf_offset = 0x50;
  static constexpr uint16_t fcb1_offset = 0x5C;
  static constexpr uint16_t fcb2_offset = 0x6C;
  static constexpr uint16_t tail_offset = 0x80;
  static constexpr uint16_t tail_capacity = 127;  // text bytes before the CR

  explicit BasicPsp(uint16_t segment, Access access = {}) : V(FarPtr{0, segment}, access) {}
  uint16_t segment() const { return this->base_.seg; }

  uint16_t memory_top() const { return this->u16(memory_top_offset); }
  void set_memory_top(uint16_t seg) const { this->set_u16(memory_top_offset, seg); }
  FarPtr terminate_address() const { return this->far(terminate_offset); }
  void set_terminate_address(FarPtr p) const { this->set_far(terminate_offset, p); }
  FarPtr ctrl_break_address() const { return this->far(ctrl_break_offset); }
  void set_ctrl_break_address(FarPtr p) const { this->set_far(ctrl_break_offset, p); }
  FarPtr critical_error_address() const { return this->far(critical_error_offset); }
  void set_critical_error_address(FarPtr p) const { this->set_far(critical_error_offset, p); }
  uint16_t parent() const { return this->u16(parent_offset); }
  void set_parent(uint16_t seg) const { this->set_u16(parent_offset, seg); }
  uint16_t environment() const { return this->u16(environment_offset); }
  void set_environment(uint16_t seg) const { this->set_u16(environment_offset, seg); }
  FarPtr saved_stack() const { return this->far(stack_offset); }
  void set_saved_stack(FarPtr p) const { this->set_far(stack_offset, p); }
  uint16_t handle_count() const { return this->u16(handle_count_offset); }
  void set_handle_count(uint16_t n) const { this->set_u16(handle_count_offset, n); }
  FarPtr handle_table() const { return this->far(handle_table_offset); }
  void set_handle_table(FarPtr p) const { this->set_far(handle_table_offset, p); }
  FarPtr fcb1() const { return this->base_ + fcb1_offset; }
  FarPtr fcb2() const { return this->base_ + fcb2_offset; }
  // The command tail: count byte at 80h, text from 81h, CR after the text.
  FarPtr tail() const { return this->base_ + tail_offset; }
  uint8_t tail_length() const { return this->u8(tail_offset); }
  uint8_t tail_char(uint8_t i) const { return this->u8(uint16_t(tail_offset + 1 + i)); }
};

// Memory control block: the paragraph in front of every memory block.
template <class Access>
class BasicMcb : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint8_t kind_middle = 'M';
  static constexpr uint8_t kind_last = 'Z';
  static constexpr uint16_t kind_offset = 0;
  static constexpr uint16_t owner_offset = 1;
  static constexpr uint16_t size_offset = 3;
  static constexpr uint16_t name_offset = 8;  // program name, DOS 4 and later
  static constexpr uint16_t name_length = 8;
  static constexpr uint16_t free_owner = 0;

  // seg is the segment of the control block itself (one paragraph below the block's data).
  explicit BasicMcb(uint16_t seg, Access access = {}) : V(FarPtr{0, seg}, access) {}
  uint16_t segment() const { return this->base_.seg; }
  uint16_t data_segment() const { return uint16_t(segment() + 1); }

  uint8_t kind() const { return this->u8(kind_offset); }
  void set_kind(uint8_t k) const { this->set_u8(kind_offset, k); }
  bool valid() const { return kind() == kind_middle || kind() == kind_last; }
  bool last() const { return kind() == kind_last; }
  uint16_t owner() const { return this->u16(owner_offset); }
  void set_owner(uint16_t psp) const { this->set_u16(owner_offset, psp); }
  bool free() const { return owner() == free_owner; }
  uint16_t paragraphs() const { return this->u16(size_offset); }
  void set_paragraphs(uint16_t n) const { this->set_u16(size_offset, n); }
  uint8_t name_char(uint8_t i) const { return this->u8(uint16_t(name_offset + i)); }
  void set_name_char(uint8_t i, uint8_t c) const { this->set_u8(uint16_t(name_offset + i), c); }
  // The control block of the next block, one past this block's data.
  BasicMcb next() const { return BasicMcb(uint16_t(data_segment() + paragraphs()), this->access_); }
  // The first data byte of the block (the launcher and QX test it to tell an environment).
  uint8_t first_data_byte() const { return this->u8(0x10); }
};

// Environment block: name=value strings, each ended by NUL, an empty string after the last,
// then (from DOS 3) the program-name trailer: a word 1 and the program's full path.
template <class Access>
class BasicEnvironment : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint16_t trailer_count = 1;

  explicit BasicEnvironment(uint16_t segment, Access access = {}) : V(FarPtr{0, segment}, access) {}
  uint16_t segment() const { return this->base_.seg; }
  uint8_t byte(uint16_t off) const { return this->u8(off); }

  // Offset of the NUL that ends the variables: the second of the first two NULs in a row
  // (an empty block is two NULs). limit when there is none within limit bytes.
  uint16_t end_of_variables(uint16_t limit) const {
    for (uint16_t i = 1; i < limit; ++i) {
      if (this->u8(i) == 0 && this->u8(uint16_t(i - 1)) == 0) return i;
    }
    return limit;
  }
  // Offset of the program path of the trailer, or 0 when the block has no trailer.
  uint16_t program_path_offset(uint16_t limit) const {
    uint16_t end = end_of_variables(limit);
    if (end + 3u >= limit || this->u16(uint16_t(end + 1)) != trailer_count) return 0;
    return uint16_t(end + 3);
  }
};

// The 43-byte find record that find first and find next keep in the disk transfer area.
template <class Access>
class BasicFindRecord : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint16_t size = 43;
  static constexpr uint16_t reserved_length = 21;  // DOS's search state
  static constexpr uint16_t attribute_offset = 0x15;
  static constexpr uint16_t time_offset = 0x16;
  static constexpr uint16_t date_offset = 0x18;
  static constexpr uint16_t file_size_offset = 0x1A;
  static constexpr uint16_t name_offset = 0x1E;
  static constexpr uint16_t name_capacity = 13;  // 8.3 with its dot and the NUL

  explicit BasicFindRecord(FarPtr at, Access access = {}) : V(at, access) {}
  uint8_t attribute() const { return this->u8(attribute_offset); }
  void set_attribute(uint8_t a) const { this->set_u8(attribute_offset, a); }
  uint16_t time() const { return this->u16(time_offset); }
  void set_time(uint16_t t) const { this->set_u16(time_offset, t); }
  uint16_t date() const { return this->u16(date_offset); }
  void set_date(uint16_t d) const { this->set_u16(date_offset, d); }
  uint32_t file_size() const { return this->u32(file_size_offset); }
  void set_file_size(uint32_t n) const {
    this->set_u16(file_size_offset, uint16_t(n));
    this->set_u16(file_size_offset + 2, uint16_t(n >> 16));
  }
  FarPtr name() const { return this->base_ + name_offset; }
  uint8_t name_char(uint8_t i) const { return this->u8(uint16_t(name_offset + i)); }
};

// File control block: the drive and the blank-padded name and extension that name parsing
// (2901h) fills, as at PSP offsets 5Ch and 6Ch.
template <class Access>
class BasicFcb : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint16_t drive_offset = 0;
  static constexpr uint16_t name_offset = 1;
  static constexpr uint16_t name_length = 8;
  static constexpr uint16_t extension_offset = 9;
  static constexpr uint16_t extension_length = 3;

  explicit BasicFcb(FarPtr at, Access access = {}) : V(at, access) {}
  uint8_t drive() const { return this->u8(drive_offset); }  // 0 = current, 1 = A
  uint8_t name_char(uint8_t i) const { return this->u8(uint16_t(name_offset + i)); }
  uint8_t extension_char(uint8_t i) const { return this->u8(uint16_t(extension_offset + i)); }
};

// EXEC parameter block of function 4B00h.
template <class Access>
class BasicExecParameters : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr uint16_t size = 14;
  static constexpr uint16_t environment_offset = 0x00;
  static constexpr uint16_t tail_offset = 0x02;
  static constexpr uint16_t fcb1_offset = 0x06;
  static constexpr uint16_t fcb2_offset = 0x0A;

  explicit BasicExecParameters(FarPtr at, Access access = {}) : V(at, access) {}
  uint16_t environment() const { return this->u16(environment_offset); }
  void set_environment(uint16_t seg) const { this->set_u16(environment_offset, seg); }
  FarPtr tail() const { return this->far(tail_offset); }
  void set_tail(FarPtr p) const { this->set_far(tail_offset, p); }
  FarPtr fcb1() const { return this->far(fcb1_offset); }
  void set_fcb1(FarPtr p) const { this->set_far(fcb1_offset, p); }
  FarPtr fcb2() const { return this->far(fcb2_offset); }
  void set_fcb2(FarPtr p) const { this->set_far(fcb2_offset, p); }
};

// The list of lists (function 52h answers its address); the first memory control block's
// segment is the word just before it.
template <class Access>
class BasicListOfLists : public View<Access> {
  using V = View<Access>;

 public:
  static constexpr int16_t first_mcb_offset = -2;
  static constexpr uint16_t dpb_offset = 0x00;
  static constexpr uint16_t sft_offset = 0x04;
  static constexpr uint16_t clock_device_offset = 0x08;
  static constexpr uint16_t console_device_offset = 0x0C;
  static constexpr uint16_t max_sector_size_offset = 0x10;
  static constexpr uint16_t disk_buffers_offset = 0x12;
  static constexpr uint16_t current_directories_offset = 0x16;
  static constexpr uint16_t fcb_table_offset = 0x1A;
  static constexpr uint16_t block_devices_offset = 0x20;
  static constexpr uint16_t last_drive_offset = 0x21;
  static constexpr uint16_t nul_device_offset = 0x22;  // the 18-byte NUL device header
  static constexpr uint16_t nul_device_size = 18;
  static constexpr uint16_t size = 0x34;  // bytes from offset 0 that the machine keeps

  explicit BasicListOfLists(FarPtr at, Access access = {}) : V(at, access) {}
  uint16_t first_mcb() const { return this->access_.read16(this->base_ + uint16_t(-2)); }
  void set_first_mcb(uint16_t seg) const { this->access_.write16(this->base_ + uint16_t(-2), seg); }
  FarPtr system_file_table() const { return this->far(sft_offset); }
  void set_system_file_table(FarPtr p) const { this->set_far(sft_offset, p); }
  FarPtr current_directories() const { return this->far(current_directories_offset); }
  void set_current_directories(FarPtr p) const { this->set_far(current_directories_offset, p); }
  uint8_t block_devices() const { return this->u8(block_devices_offset); }
  void set_block_devices(uint8_t n) const { this->set_u8(block_devices_offset, n); }
  uint8_t last_drive() const { return this->u8(last_drive_offset); }
  void set_last_drive(uint8_t n) const { this->set_u8(last_drive_offset, n); }
  FarPtr nul_device() const { return this->base_ + nul_device_offset; }
};

using Psp = BasicPsp<FarAccess>;
using Mcb = BasicMcb<FarAccess>;
using Environment = BasicEnvironment<FarAccess>;
using FindRecord = BasicFindRecord<FarAccess>;
using Fcb = BasicFcb<FarAccess>;
using ExecParameters = BasicExecParameters<FarAccess>;
using ListOfLists = BasicListOfLists<FarAccess>;

}  // namespace dos
