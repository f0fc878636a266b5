// The resident image, laid out in a memory of its own, is found by the search rules of the
// programs that work on the interpreter, for every version case and for a primary and a
// secondary interpreter at once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dos/shell/resident.h"
#include "search_rules.h"

namespace {

using search_rules::Far;

struct Placed {
  uint16_t psp, resident;
  uint32_t code_linear;
  shell::ResidentMap map;
  Far at(uint16_t index, uint16_t seg) const {
    return Far{seg, uint16_t(code_linear + index - (uint32_t(seg) << 4))};
  }
};

class FakeMemory {
 public:
  FakeMemory() : bytes_(1 << 20, 0) {}
  uint8_t* at(uint16_t seg, uint16_t off) { return &bytes_[(uint32_t(seg) << 4) + off]; }
  uint8_t byte(uint32_t linear) const { return bytes_[linear]; }
  void w(uint16_t seg, uint16_t off, uint16_t v) {
    at(seg, off)[0] = uint8_t(v);
    at(seg, off)[1] = uint8_t(v >> 8);
  }
  void vector(uint8_t n, Far v) {
    w(0, uint16_t(n * 4), v.off);
    w(0, uint16_t(n * 4 + 2), v.seg);
  }
  search_rules::Memory view() const {
    return search_rules::Memory([this](uint32_t a) { return bytes_[a & 0xFFFFF]; });
  }

  // A process: PSP with its parent, a program-file stub at 100h, the interpreter's instance
  // from 120h. A primary's resident segment is its PSP; a secondary's is a paragraph of its
  // instance that names itself at 16h, with the code from its offset 100h.
  Placed place(uint16_t psp, uint16_t parent, uint16_t version_ax) {
    w(psp, 0, 0x20CD);
    w(psp, 0x16, parent);
    const uint8_t stub[] = {0x0F, 0x0B, 0x01, 0x00, 0x20, 0x00, 7,
                            'C',  'O',  'M',  'M',  'A',  'N',  'D'};
    std::memcpy(at(psp, 0x100), stub, sizeof stub);
    Placed p{};
    p.psp = psp;
    bool primary = psp == parent;
    p.resident = primary ? psp : uint16_t(psp + 0x12);
    if (!primary) w(p.resident, 0x16, p.resident);
    p.code_linear = (uint32_t(p.resident) << 4) + (primary ? 0x120 : 0x100);
    shell::ResidentSegments segs{psp, p.resident, psp};
    p.map = shell::build_resident(
        std::span<uint8_t>(&bytes_[p.code_linear], shell::resident_capacity), p.code_linear, segs,
        shell::resident_case(version_ax), dos::FarPtr{0x0040, 0xF000});
    return p;
  }
  void point_vectors_at(const Placed& p) {
    vector(0x22, p.at(p.map.int2e_entry, p.resident));
    vector(0x24, p.at(p.map.int2e_entry, p.resident));
  }

 private:
  std::vector<uint8_t> bytes_;
};

struct VersionCase {
  const char* name;
  uint16_t ax;
};
const VersionCase versions[] = {
    {"3.30", 0x1E03}, {"3.22", 0x1603}, {"5.00", 0x0005}, {"6.22", 0x1606}};

void expect_finds_all(const search_rules::Memory& m, const Placed& p, uint16_t ax,
                      uint16_t launcher_parent, uint16_t utility_parent) {
  auto f = search_rules::launcher_first_search(m, ax, {p.psp, p.psp, p.psp}, launcher_parent);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->environment_word, (Far{p.psp, 0x2C}));
  EXPECT_EQ(f->batch_segment_variable, p.at(p.map.batch_segment, p.psp));
  EXPECT_EQ(f->batch_position_offset, shell::batch_position_offset);
  EXPECT_EQ(f->batch_state_byte, p.at(p.map.batch_state, p.resident));
  EXPECT_EQ(f->return_code_word, p.at(p.map.return_code, p.resident));
  auto level = search_rules::utility_errorlevel(m, ax, utility_parent);
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, p.at(p.map.return_code, p.resident));
}

TEST(ResidentImage, PrimaryIsFoundInEveryVersionCase) {
  for (const auto& v : versions) {
    SCOPED_TRACE(v.name);
    FakeMemory mem;
    Placed primary = mem.place(0x1000, 0x1000, v.ax);
    mem.point_vectors_at(primary);
    mem.vector(0x2E, primary.at(primary.map.int2e_entry, primary.resident));
    // The launcher was started by the primary; the utility by the primary too.
    expect_finds_all(mem.view(), primary, v.ax, 0x1000, 0x1000);

    auto i = search_rules::launcher_int2e(mem.view());
    ASSERT_TRUE(i);
    EXPECT_EQ(i->segment, primary.resident);
    EXPECT_EQ(i->frame, primary.at(primary.map.int2e_frame, primary.resident).off);
    EXPECT_EQ(i->flags, primary.at(primary.map.int2e_flags, primary.resident).off);
    EXPECT_EQ(i->flags_whole, (v.ax & 0xFF) >= 5);
    EXPECT_EQ(i->batch, primary.at(primary.map.int2e_batch, primary.resident).off);
    EXPECT_EQ(i->stack, primary.at(primary.map.int2e_stack, primary.resident).off);
  }
}

TEST(ResidentImage, SecondaryIsFoundBesideThePrimary) {
  for (const auto& v : versions) {
    SCOPED_TRACE(v.name);
    FakeMemory mem;
    Placed primary = mem.place(0x1000, 0x1000, v.ax);
    mem.vector(0x2E, primary.at(primary.map.int2e_entry, primary.resident));
    // primary -> launcher (PSP 1800h) -> secondary /C; its vectors point at its resident part.
    Placed secondary = mem.place(0x2000, 0x1800, v.ax);
    mem.point_vectors_at(secondary);
    // A utility run by the secondary has it as parent; one run inside the launcher has the
    // launcher's parent, the primary.
    expect_finds_all(mem.view(), secondary, v.ax, 0x1000, 0x2000);
    expect_finds_all(mem.view(), secondary, v.ax, 0x1000, 0x1000);
  }
}

TEST(ResidentImage, InitialVariables) {
  FakeMemory mem;
  Placed p = mem.place(0x1000, 0x1000, 0x0005);
  EXPECT_EQ(mem.byte(p.code_linear + p.map.batch_state) & 1, 1);
  EXPECT_EQ(mem.byte(p.code_linear + p.map.int2e_flags), 2);
  EXPECT_LE(p.map.size, shell::resident_capacity);
}

}  // namespace
