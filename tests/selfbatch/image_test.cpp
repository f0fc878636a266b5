// The image builder's bytes: the executable header, the launcher header, the program table and
// the embedded-size word, the embedded images at their offsets, the scrambled script, and the
// images it refuses to make.
#include <gtest/gtest.h>

#include "selfbatch/image/image_builder.h"
#include "selfbatch/launcher/image_layout.h"
#include "selfbatch/launcher/launcher.h"
#include "test_programs.h"

namespace selfbatch_test {
namespace {

namespace layout = selfbatch::layout;
using selfbatch::image::build_image;
using selfbatch::image::BuildOptions;
using selfbatch::image::EmbeddedProgram;

uint16_t w(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t d(const std::vector<uint8_t>& b, size_t at) {
  return w(b, at) | uint32_t(w(b, at + 2)) << 16;
}

// A program of the embedded form with n bytes.
EmbeddedProgram program(const std::string& name, uint16_t n, uint8_t fill) {
  std::vector<uint8_t> image(n, fill);
  const uint8_t header[16] = {0xEB, 0x0E, 0, 0, 0, 0, 0, 0xFD, 0xFC, uint8_t(n), uint8_t(n >> 8),
                              0xCD, 0x21, 0, 0, 0};
  std::copy(header, header + 16, image.begin());
  return {name, image};
}

TEST(ImageBuilder, HeadersTableAndImagesStandWhereTheLauncherReadsThem) {
  std::vector<EmbeddedProgram> programs{program("QX", 0x300, 0x11), program("TKT", 0x120, 0x22)};
  std::string script = "ECHO hi\r\n";
  BuildOptions o;
  o.mode = 1;
  auto exe = build_image(script, programs, o);
  ASSERT_TRUE(exe.ok()) << exe.error;
  const auto& f = exe.bytes;
  // The 64-byte header: the whole image in one segment, CS = SS = the PSP.
  auto place = selfbatch::image::place(script.size(), programs);
  size_t image_size = place.end - 0x100;
  ASSERT_EQ(f.size(), 64 + image_size);
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  EXPECT_EQ(w(f, 0x02), f.size() % 512);
  EXPECT_EQ(w(f, 0x04), (f.size() + 511) / 512);
  EXPECT_EQ(w(f, 0x08), 4);
  EXPECT_EQ(w(f, 0x0A), 0x1000 - (0x100 + image_size + 15) / 16);
  EXPECT_EQ(w(f, 0x0C), 0xFFFF);
  EXPECT_EQ(w(f, 0x0E), 0xFFF0);
  EXPECT_EQ(w(f, 0x10), 0xFFFE);
  EXPECT_EQ(w(f, 0x14), 0x0100);
  EXPECT_EQ(w(f, 0x16), 0xFFF0);
  EXPECT_EQ(w(f, 0x18), 0x0040);
  // Image offset X lies at file position X - 100h + 40h.
  auto at = [&](uint32_t x) { return size_t(x - 0x100 + 0x40); };
  EXPECT_EQ(f[at(0x100)], 0xE9);
  EXPECT_EQ(0x103 + w(f, at(0x101)), layout::startup_code);
  EXPECT_EQ(w(f, at(0x103)), 0x3458);
  EXPECT_EQ(w(f, at(0x105)) + 0x100u, place.script_offset);
  EXPECT_EQ(w(f, at(0x107)), 0xF8F9);
  EXPECT_EQ(f[at(0x109)], 1);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + at(0x10A), f.begin() + at(0x111)),
            (std::vector<uint8_t>{0, 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(d(f, at(0x111)), script.size());
  EXPECT_EQ(f[at(0x115)], 1);
  EXPECT_EQ(f[at(0x116)], 0x91);
  EXPECT_EQ(f[at(0x117)], 0);
  EXPECT_EQ(f[at(layout::pattern_table)], 0x33);
  EXPECT_EQ(f[at(layout::pattern_table + 2 * 5 + 4)], 0x2E);  // C's fifth byte
  // The program table: keywords with 01h, programs with 00h and their image offsets, end byte.
  std::string table(f.begin() + at(layout::program_table),
                    f.begin() + at(layout::program_table + layout::program_table_size));
  std::string expected = std::string("ONGOTO\1ONGOSUB\1GOSUB\1RETURN\1EXIT\1JMP\1QX", 39) + '\0';
  EXPECT_EQ(table.substr(0, expected.size()), expected);
  size_t qx_at = layout::program_table + expected.size();
  EXPECT_EQ(d(f, at(uint32_t(qx_at))), place.program_offsets[0]);
  EXPECT_EQ(table.substr(expected.size() + 4, 4), std::string("TKT\0", 4));
  EXPECT_EQ(d(f, at(uint32_t(qx_at + 8))), place.program_offsets[1]);
  EXPECT_EQ(f[at(uint32_t(qx_at + 12))], 0);
  EXPECT_EQ(w(f, at(layout::embedded_size)), 0x420);
  for (size_t i = 0; i < programs.size(); ++i) {
    EXPECT_TRUE(std::equal(programs[i].image.begin(), programs[i].image.end(),
                           f.begin() + at(place.program_offsets[i])));
  }
  // The launcher's instance lies before the script, inside the memory the launcher keeps.
  EXPECT_GE(place.script_offset, layout::startup_code + sizeof(selfbatch::Launcher));
  uint32_t kept = uint32_t((script.size() + 15) / 16) +
                  (uint16_t(w(f, at(0x105)) + 0x117 + w(f, at(layout::embedded_size))) >> 4);
  EXPECT_GE(kept * 16, place.end);
  // The plain .COM file is the same image without the header.
  o.exe_header = false;
  auto com = build_image(script, programs, o);
  ASSERT_TRUE(com.ok());
  EXPECT_EQ(com.bytes, std::vector<uint8_t>(f.begin() + 64, f.end()));
}

TEST(ImageBuilder, ScriptIsScrambledWithTheInverseOfTheUnscrambling) {
  for (size_t n : {1u, 2u, 255u, 256u, 1000u}) {
    std::string script(n, '\0');
    for (size_t i = 0; i < n; ++i) script[i] = char('A' + i % 26);
    auto image = build_image(script, {}, BuildOptions{.exe_header = false});
    ASSERT_TRUE(image.ok());
    auto place = selfbatch::image::place(n, {});
    const uint8_t* s = image.bytes.data() + place.script_offset - 0x100;
    // The first byte is XORed with N mod 256, the last with 1.
    EXPECT_EQ(uint8_t(s[0] ^ uint8_t(n)), uint8_t(uint8_t(script[0]) - layout::unscramble_addend))
        << n;
    EXPECT_EQ(uint8_t(s[n - 1] ^ 1), uint8_t(uint8_t(script[n - 1]) - layout::unscramble_addend))
        << n;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(layout::unscramble(s[i], uint32_t(n), uint32_t(i)), uint8_t(script[i]))
          << n << " " << i;
  }
  auto plain = build_image("ECHO", {}, BuildOptions{.scramble = false, .exe_header = false});
  auto place = selfbatch::image::place(4, {});
  EXPECT_EQ(plain.bytes[0x109 - 0x100], 0);
  EXPECT_EQ(std::string(plain.bytes.begin() + (place.script_offset - 0x100), plain.bytes.end()),
            "ECHO");
}

TEST(ImageBuilder, ScriptBeyondOneSegmentUses32BitOffsets) {
  std::string script(0x12000, 'x');
  std::vector<EmbeddedProgram> programs{program("TKT", 0x100, 0x22)};
  auto image = build_image(script, programs);
  ASSERT_TRUE(image.ok()) << image.error;
  auto place = selfbatch::image::place(script.size(), programs);
  EXPECT_GT(place.program_offsets[0], 0xFFFFu);
  // The first DOS calls' frames must not land on the script: the image starts on the stack
  // the launcher moves to, in its PSP.
  EXPECT_EQ(w(image.bytes, 0x10), 0x0100);
  EXPECT_EQ(w(image.bytes, 0x0A), 0);
  EXPECT_EQ(d(image.bytes, 0x40 + 0x111 - 0x100), script.size());
}

TEST(ImageBuilder, FlagsWithoutEmbeddedProgramsLeaveThemOut) {
  std::vector<EmbeddedProgram> programs{program("TKT", 0x100, 0x22)};
  auto image = build_image("X", programs, BuildOptions{.flags = 0x11, .exe_header = false});
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image.bytes.size(), selfbatch::image::place(1, {}).end - 0x100);
  EXPECT_EQ(image.bytes[layout::program_table - 0x100 + 38], 0);  // the end byte after JMP
  EXPECT_EQ(w(image.bytes, layout::embedded_size - 0x100), 0);
}

TEST(ImageBuilder, RefusesWhatNoImageCanCarry) {
  struct Case {
    std::string script;
    std::vector<EmbeddedProgram> programs;
    bool exe;
    const char* error;
  } cases[] = {
      {std::string(0x10000, 'x'), {}, false, "this image can carry at most"},
      {std::string(selfbatch::image::largest_image, 'x'), {}, true, "this image can carry at most"},
      {"X", {program("tkt", 0x100, 0)}, true, "upper-case"},
      {"X", {program("TOOLONGNAME", 0x100, 0)}, true, "1 to 8 characters"},
      {"X", {{"BAD", std::vector<uint8_t>(64, 0x90)}}, true, "not a program image"},
      {"X", {program("A", 0xF000, 0), program("B", 0xF000, 0)}, true, "more than 64 KB"},
  };
  for (const Case& c : cases) {
    auto image = build_image(c.script, c.programs, BuildOptions{.exe_header = c.exe});
    EXPECT_FALSE(image.ok()) << c.error;
    EXPECT_NE(image.error.find(c.error), std::string::npos) << image.error;
    EXPECT_TRUE(image.bytes.empty());
  }
}

}  // namespace
}  // namespace selfbatch_test
