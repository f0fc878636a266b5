#include "dos/shell/resident.h"

namespace shell {

ResidentCase resident_case(uint16_t version_ax) {
  if (version_ax == 0x1603) return ResidentCase::dos_3_22;
  return (version_ax & 0xFF) >= 5 ? ResidentCase::from_5 : ResidentCase::below_5;
}

namespace {

// Appends bytes to the code span; words little-endian.
class Emitter {
 public:
  explicit Emitter(std::span<uint8_t> out) : out_(out) {}
  uint16_t at() const { return at_; }
  void b(uint8_t v) {
    if (at_ < out_.size()) out_[at_] = v;
    ++at_;
  }
  template <size_t N>
  void bytes(const uint8_t (&list)[N]) {
    for (uint8_t v : list) b(v);
  }
  void w(uint16_t v) {
    b(uint8_t(v));
    b(uint8_t(v >> 8));
  }
  void patch_w(uint16_t where, uint16_t v) {
    if (where + 1u < out_.size()) {
      out_[where] = uint8_t(v);
      out_[where + 1] = uint8_t(v >> 8);
    }
  }

 private:
  std::span<uint8_t> out_;
  uint16_t at_ = 0;
};

// The data words follow the code, so every search meets the code first. Their places are
// fixed distances from the end of the code, computed before the code is written.
struct DataPlaces {
  uint16_t psp_word, resident_word, far_table, return_code, batch_segment, int2e_frame, int2e_batch,
      int2e_stack, batch_state, int2e_flags, end;
};

DataPlaces place_data(uint16_t start) {
  DataPlaces d{};
  uint16_t at = start;
  auto take = [&at](uint16_t n) {
    uint16_t here = at;
    at = uint16_t(at + n);
    return here;
  };
  d.psp_word = take(2);
  d.resident_word = take(2);
  d.far_table = take(0x14);  // five far pointers; the fifth (at +10h) leads to the exec code
  d.return_code = take(2);
  d.batch_segment = take(2);
  d.int2e_frame = take(6);
  d.int2e_batch = take(2);
  d.int2e_stack = take(2);
  d.batch_state = take(1);
  d.int2e_flags = take(1);
  d.end = at;
  return d;
}

}  // namespace

ResidentMap build_resident(std::span<uint8_t> code, uint32_t code_linear,
                           const ResidentSegments& seg, ResidentCase version_case,
                           dos::FarPtr int2e_trap) {
  // Offset of code[i] within a segment.
  auto in = [code_linear](uint16_t segment, uint16_t i) {
    return uint16_t(code_linear + i - (uint32_t(segment) << 4));
  };

  // Two passes: the first learns the code size, the second writes with the data places known.
  DataPlaces d{};
  uint16_t exec_code = 0, entry = 0, code_end = 0;
  for (int pass = 0; pass < 2; ++pass) {
    Emitter e(pass == 0 ? std::span<uint8_t>{} : code);
    const uint16_t R = seg.resident;

    // From DOS 5 on, the exec code is reached through a far pointer table: jmp far cs:[W].
    if (version_case == ResidentCase::from_5) {
      e.bytes({0x2E, 0xFF, 0x2E});
      e.w(in(R, d.far_table));
    }

    // After every load and execute: mov ah,4Dh / int 21h, then store AX in the return code.
    exec_code = e.at();
    e.bytes({0xB4, 0x4D, 0xCD, 0x21});
    switch (version_case) {
      case ResidentCase::below_5:  // mov cs:[rc],ax
        e.bytes({0x2E, 0xA3});
        e.w(in(R, d.return_code));
        break;
      case ResidentCase::from_5:  // mov [rc],ax
        e.b(0xA3);
        e.w(in(R, d.return_code));
        break;
      case ResidentCase::dos_3_22:  // push ds / mov ds,cs:[b1] / mov ds,[b2] / mov [rc],ax / pop ds
        e.bytes({0x1E, 0x2E, 0x8E, 0x1E});
        e.w(in(R, d.resident_word));
        e.bytes({0x8E, 0x1E});
        e.w(in(R, d.resident_word));
        e.b(0xA3);
        e.w(in(R, d.return_code));
        e.b(0x1F);
        break;
    }

    // Before reading the environment: mov ds,ss:[X] / mov ds,[2Ch] / xor si,si / cmp [si],0.
    e.bytes({0x8E, 0x1E});
    e.w(in(seg.stack, d.psp_word));
    e.bytes({0x8E, 0x1E});
    e.w(0x2C);
    e.bytes({0x33, 0xF6, 0x80, 0x3C, 0x00});

    // Before each batch line: push ds / mov ds,[batch segment] / mov dx,[pos] / mov cx,[pos+2]
    // / pop ds / mov ax,4200h / int 21h.
    e.bytes({0x1E, 0x8E, 0x1E});
    e.w(in(seg.psp, d.batch_segment));
    e.bytes({0x8B, 0x16});
    e.w(batch_position_offset);
    e.bytes({0x8B, 0x0E});
    e.w(batch_position_offset + 2);
    e.bytes({0x1F, 0xB8, 0x00, 0x42, 0xCD, 0x21});

    // Line copy loop, then ECHO OFF: stosb / dec cx / cmp al,0Dh / jnz / mov ds,[X2] /
    // and byte [Z],0FEh.
    e.bytes({0xAA, 0x49, 0x3C, 0x0D, 0x75, 0x07, 0x8E, 0x1E});
    e.w(in(seg.stack, d.resident_word));
    e.bytes({0x80, 0x26});
    e.w(in(R, d.batch_state));
    e.b(0xFE);

    // INT 2Eh entry: pop the caller's IP, CS and flags into the frame, then the native part.
    entry = e.at();
    for (uint16_t k = 0; k < 6; k += 2) {
      e.bytes({0x2E, 0x8F, 0x06});
      e.w(uint16_t(in(R, d.int2e_frame) + k));
    }
    e.b(0xEA);
    e.w(int2e_trap.off);
    e.w(int2e_trap.seg);

    // INT 2Eh run: or al,al / jz / and byte cs:[flags],0FDh (leave the batch to the loop).
    e.bytes({0x0A, 0xC0, 0x74, 0x05, 0x2E, 0x80, 0x26});
    e.w(in(R, d.int2e_flags));
    e.b(0xFD);
    // From DOS 4 the flags are reset as a whole after the batch block is released:
    // mov ah,49h / int 21h / mov [batch],bx / mov byte [flags],0.
    if (version_case == ResidentCase::from_5) {
      e.bytes({0xB4, 0x49, 0xCD, 0x21, 0x89, 0x1E});
      e.w(in(R, d.int2e_batch));
      e.bytes({0xC6, 0x06});
      e.w(in(R, d.int2e_flags));
      e.b(0x00);
    }
    // int 21h / pop ax / test word [batch],0FFFFh: is a batch block of the INT 2Eh run left?
    e.bytes({0xCD, 0x21, 0x58, 0xF7, 0x06});
    e.w(in(R, d.int2e_batch));
    e.w(0xFFFF);
    // End of /C: mov ah,4Ch / int 21h; INT 2Eh setup: push cs / pop ds / mov word [stack],0.
    e.bytes({0xB4, 0x4C, 0xCD, 0x21, 0x0E, 0x1F, 0xC7, 0x06});
    e.w(in(R, d.int2e_stack));
    e.w(0x0000);

    code_end = e.at();
    if (pass == 0) d = place_data(code_end);
  }

  // Initial data.
  Emitter e(code);
  e.patch_w(d.psp_word, seg.psp);
  e.patch_w(d.resident_word, seg.resident);
  for (uint16_t k = 0; k < 0x14; k += 4) {
    e.patch_w(uint16_t(d.far_table + k), in(seg.resident, exec_code));
    e.patch_w(uint16_t(d.far_table + k + 2), seg.resident);
  }
  e.patch_w(d.return_code, 0);
  e.patch_w(d.batch_segment, 0);
  for (uint16_t k = 0; k < 6; k += 2) e.patch_w(uint16_t(d.int2e_frame + k), 0);
  e.patch_w(d.int2e_batch, 0);
  e.patch_w(d.int2e_stack, 0);
  if (d.batch_state < code.size()) code[d.batch_state] = batch_state_echo;
  if (d.int2e_flags < code.size()) code[d.int2e_flags] = int2e_flag_leave_batch;

  ResidentMap map{};
  map.size = d.end;
  map.psp_word = d.psp_word;
  map.resident_word = d.resident_word;
  map.far_table = d.far_table;
  map.return_code = d.return_code;
  map.batch_state = d.batch_state;
  map.batch_segment = d.batch_segment;
  map.int2e_entry = entry;
  map.int2e_frame = d.int2e_frame;
  map.int2e_flags = d.int2e_flags;
  map.int2e_batch = d.int2e_batch;
  map.int2e_stack = d.int2e_stack;
  return map;
}

}  // namespace shell
