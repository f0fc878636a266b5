// How the batch launcher and the batch utility find a command interpreter's variables in
// memory: code pattern searches written from their description, independent of the
// interpreter's own code, over any memory with read8(linear).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace search_rules {

using Read8 = std::function<uint8_t(uint32_t linear)>;

struct Far {
  uint16_t seg = 0, off = 0;
  uint32_t linear() const { return (uint32_t(seg) << 4) + off; }
  bool operator==(const Far&) const = default;
};

class Memory {
 public:
  explicit Memory(Read8 read) : read_(std::move(read)) {}
  uint8_t b(uint16_t seg, uint16_t off) const { return read_((uint32_t(seg) << 4) + off); }
  uint16_t w(uint16_t seg, uint16_t off) const {
    return uint16_t(b(seg, off) | b(seg, uint16_t(off + 1)) << 8);
  }
  Far vector(uint8_t n) const { return Far{w(0, uint16_t(n * 4 + 2)), w(0, uint16_t(n * 4))}; }

  // First offset >= start (within count candidates) where the bytes match.
  std::optional<uint16_t> find(uint16_t seg, uint16_t start, const std::vector<uint8_t>& bytes,
                               uint32_t count) const {
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t at = uint16_t(start + i);
      bool all = true;
      for (size_t k = 0; k < bytes.size() && all; ++k) all = b(seg, uint16_t(at + k)) == bytes[k];
      if (all) return at;
    }
    return std::nullopt;
  }

 private:
  Read8 read_;
};

inline const std::vector<uint8_t> pattern_a{0x33, 0xF6, 0x80, 0x3C, 0x00};
inline const std::vector<uint8_t> pattern_b{0xAA, 0x49, 0x3C, 0x0D, 0x75};
inline const std::vector<uint8_t> pattern_c{0xB4, 0x4D, 0xCD, 0x21};
inline const std::vector<uint8_t> pattern_d{0x00, 0x1F, 0xB8, 0x00, 0x42};
inline const std::vector<uint8_t> pattern_e{0x0A, 0xC0, 0x74, 0x05, 0x2E};
inline const std::vector<uint8_t> pattern_f{0xB4, 0x49, 0xCD, 0x21, 0x89};
inline const std::vector<uint8_t> pattern_g{0xCD, 0x21, 0x58, 0xF7, 0x06};
inline const std::vector<uint8_t> pattern_h{0x4C, 0xCD, 0x21, 0x0E, 0x1F};

// The registers of the find-first request in which the launcher prepares the interpreter.
struct Caller {
  uint16_t cs, ds, ss;
};

struct LauncherFinds {
  Far environment_word;
  Far batch_segment_variable;
  uint16_t batch_position_offset = 0;
  Far batch_state_byte;
  Far return_code_word;
};

// The segment in which the return-code word is searched: a PSP naming itself as parent at
// the INT 22h, then the INT 24h vector's segment; else the fallback (a parent PSP).
inline uint16_t self_parent_segment(const Memory& m, uint16_t fallback) {
  uint16_t s22 = m.vector(0x22).seg;
  if (m.w(s22, 0x16) == s22) return s22;
  uint16_t s24 = m.vector(0x24).seg;
  if (m.w(s24, 0x16) == s24) return s24;
  return fallback;
}

// The launcher's return-code word search (version: AX of function 30h).
inline std::optional<Far> launcher_return_code(const Memory& m, uint16_t version_ax,
                                               uint16_t launcher_parent) {
  uint16_t r0 = self_parent_segment(m, launcher_parent);
  if ((version_ax & 0xFF) >= 5) {
    auto p = m.find(r0, 0x100, {0x2E, 0xFF}, 4096);
    if (!p) return std::nullopt;
    uint16_t w = m.w(r0, uint16_t(*p + 3));
    uint16_t off = m.w(r0, uint16_t(w + 0x10)), seg = m.w(r0, uint16_t(w + 0x12));
    auto c = m.find(seg, off, pattern_c, 16384);
    if (!c) return std::nullopt;
    return Far{r0, m.w(seg, uint16_t(*c + 5))};
  }
  auto c = m.find(r0, 0, pattern_c, 16384);
  if (!c) return std::nullopt;
  if (version_ax == 0x1603) {
    uint16_t s = m.w(r0, m.w(r0, uint16_t(*c + 8)));
    uint16_t seg = m.w(s, m.w(r0, uint16_t(*c + 12)));
    return Far{seg ? seg : r0, m.w(r0, uint16_t(*c + 15))};
  }
  return Far{r0, m.w(r0, uint16_t(*c + 6))};
}

inline std::optional<LauncherFinds> launcher_first_search(const Memory& m, uint16_t version_ax,
                                                          const Caller& caller,
                                                          uint16_t launcher_parent) {
  LauncherFinds f;
  uint16_t first = version_ax == 0x1603 ? caller.cs : caller.ds;
  auto a = m.find(first, 0, pattern_a, 16384);
  if (!a) return std::nullopt;
  uint16_t x = m.w(first, uint16_t(*a - 6)), y = m.w(first, uint16_t(*a - 2));
  uint16_t s = m.w(caller.ss, x);
  f.environment_word = Far{s, y};
  auto d = m.find(first, 0, pattern_d, 16384);
  if (!d) return std::nullopt;
  f.batch_segment_variable = Far{s, m.w(first, uint16_t(*d - 9))};
  f.batch_position_offset = m.w(first, uint16_t(*d - 5));
  auto b = m.find(first, 0, pattern_b, 16384);
  if (!b) return std::nullopt;
  uint16_t t = uint16_t(*b + 1);
  for (int limit = 0; !(m.b(first, t) == 0x8E && m.b(first, uint16_t(t + 1)) == 0x1E); ++t)
    if (++limit > 256) return std::nullopt;
  uint16_t s2 = m.w(caller.ss, m.w(first, uint16_t(t + 2)));
  f.batch_state_byte = Far{s2, m.w(first, uint16_t(t + 6))};
  auto rc = launcher_return_code(m, version_ax, launcher_parent);
  if (!rc) return std::nullopt;
  f.return_code_word = *rc;
  return f;
}

// The batch utility's errorlevel probe: the address of the errorlevel byte.
inline std::optional<Far> utility_errorlevel(const Memory& m, uint16_t version_ax,
                                             uint16_t utility_parent) {
  uint16_t s = self_parent_segment(m, utility_parent);
  uint16_t seg = s, start;
  int k;
  if (version_ax == 0x1603) {
    start = 0;
    k = 9;
  } else if ((version_ax & 0xFF) < 5) {
    start = 0x100;
    k = 0;
  } else {
    auto p = m.find(s, 0x100, {0x2E, 0xFF}, 0x1000);
    if (!p) return std::nullopt;
    uint16_t q = m.w(s, uint16_t(*p + 3));
    start = m.w(s, uint16_t(q + 0x10));
    seg = m.w(s, uint16_t(q + 0x12));
    k = -1;
  }
  auto c = m.find(seg, start, pattern_c, 0x200 - 3);
  if (!c) return std::nullopt;
  uint16_t off = m.w(seg, uint16_t(*c + 6 + k));
  if (k == 9) {
    uint16_t s2 = m.w(s, m.w(seg, uint16_t(*c + 8)));
    return Far{m.w(s2, m.w(seg, uint16_t(*c + 12))), off};
  }
  return Far{s, off};
}

// The batch block: the first block owned by the INT 24h segment whose first byte is 0.
inline std::optional<uint16_t> batch_block(const Memory& m, uint16_t first_mcb) {
  uint16_t owner = m.vector(0x24).seg;
  for (uint16_t mcb = first_mcb;;) {
    uint8_t kind = m.b(mcb, 0);
    if (kind != 'M' && kind != 'Z') return std::nullopt;
    if (m.w(mcb, 1) == owner && m.b(uint16_t(mcb + 1), 0) == 0) return uint16_t(mcb + 1);
    if (kind == 'Z') return std::nullopt;
    mcb = uint16_t(mcb + 1 + m.w(mcb, 3));
  }
}

struct Int2eFinds {
  uint16_t segment;
  uint16_t frame;    // X: three words
  uint16_t flags;    // A1
  bool flags_whole;  // F found: the byte is set to 0; else bit 1 is cleared
  uint16_t batch;    // A2
  uint16_t stack;    // A3
};

inline std::optional<Int2eFinds> launcher_int2e(const Memory& m) {
  Far v = m.vector(0x2E);
  if (m.b(v.seg, v.off) != 0x2E || m.b(v.seg, uint16_t(v.off + 1)) != 0x8F) return std::nullopt;
  Int2eFinds f{};
  f.segment = v.seg;
  f.frame = m.w(v.seg, uint16_t(v.off + 3));
  if (auto fm = m.find(v.seg, 0, pattern_f, 16384)) {
    f.flags = m.w(v.seg, uint16_t(*fm + 10));
    f.flags_whole = true;
  } else if (auto e = m.find(v.seg, 0, pattern_e, 16384)) {
    f.flags = m.w(v.seg, uint16_t(*e + 7));
  } else {
    return std::nullopt;
  }
  auto g = m.find(v.seg, 0, pattern_g, 16384);
  auto h = m.find(v.seg, 0, pattern_h, 16384);
  if (!g || !h) return std::nullopt;
  f.batch = m.w(v.seg, uint16_t(*g + 5));
  f.stack = m.w(v.seg, uint16_t(*h + 7));
  return f;
}

}  // namespace search_rules
