// Program files of native programs: the bytes, and that every form runs.
#include "dos/vm/program_file.h"

#include "harness.h"

namespace vm_test {
namespace {

class Quiet {
 public:
  uint8_t main(const dos::Startup& start) {
    record(start.psp);
    record(dos::peek8(dos::FarPtr{0x100, start.psp}));
    return 4;
  }
};
DOS_PROGRAM(Quiet, quiet_program)

uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return uint16_t(b[at] | b[at + 1] << 8);
}

TEST(ProgramFile, EmbeddedHeaderCarriesJumpRunFlagsSizeAndExitGate) {
  std::vector<uint8_t> f =
      vm::build_program_file(quiet_program, {.embedded_header = true, .image_size = 0x400});
  ASSERT_EQ(f.size(), 0x400u);
  EXPECT_EQ(f[0], 0xEB);
  EXPECT_EQ(f[1], 0x0E);
  EXPECT_EQ(f[5], 0x00);  // run flags at 105h
  EXPECT_EQ(word(f, 9), 0x400);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 0x0B, f.begin() + 0x10),
            (std::vector<uint8_t>{0xCD, 0x21, 0, 0, 0}));
  std::vector<uint8_t> trap = vm::encode_program_trap({"Quiet", 1, 0x400});
  EXPECT_TRUE(std::equal(trap.begin(), trap.end(), f.begin() + 0x10));  // the code at 110h
  EXPECT_EQ(f.back(), 0);                                               // padded
}

TEST(ProgramFile, ExecutableHeaderMakesDosLoadTheImageLikeACom) {
  // The size of the delivered launcher image, whose header fields are known.
  std::vector<uint8_t> f = vm::build_program_file(
      quiet_program, {.format = vm::ProgramFileOptions::Format::exe_header, .image_size = 0x48B1});
  ASSERT_EQ(f.size(), 0x40u + 0x48B1);
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  struct Field {
    size_t at;
    uint16_t value;
  } fields[] = {{0x02, 0x00F1}, {0x04, 0x0025}, {0x06, 0},      {0x08, 4}, {0x0A, 0x0B64},
                {0x0C, 0xFFFF}, {0x0E, 0xFFF0}, {0x10, 0xFFFE}, {0x12, 0}, {0x14, 0x0100},
                {0x16, 0xFFF0}, {0x18, 0x0040}, {0x1A, 0}};
  for (const Field& field : fields) EXPECT_EQ(word(f, field.at), field.value) << field.at;
}

class ProgramFiles : public MachineTest {};

TEST_F(ProgramFiles, EveryFormRuns) {
  using Format = vm::ProgramFileOptions::Format;
  struct Case {
    const char* name;
    vm::ProgramFileOptions options;
    uint8_t first_byte;
  } cases[] = {
      {"PLAIN.COM", {}, 0x0F},
      {"HEADER.COM", {.embedded_header = true, .image_size = 0x2000}, 0xEB},
      {"LIKECOM.EXE", {.format = Format::exe_header}, 0x0F},
      {"BOTH.EXE", {.format = Format::exe_header, .embedded_header = true}, 0xEB},
  };
  for (const Case& c : cases) {
    install(quiet_program, c.name, c.options);
    log.values.clear();
    EXPECT_EQ(machine.run(c.name).code, 4) << c.name << diagnostics;
    ASSERT_EQ(log.values.size(), 2u);
    EXPECT_EQ(log.values[1], c.first_byte) << c.name;  // loaded at PSP:0100h
    EXPECT_EQ(vm::mcb_at(machine.memory(), uint16_t(log.values[0] - 1)).owner(), 0);  // released
  }
}

// A program whose state does not fit in its 64 KiB segment.
template <size_t Size>
class Large {
 public:
  uint8_t main(const dos::Startup& start) {
    buffer[Size - 1] = 0x5A;
    dos::FarPtr last = dos::far_of(&buffer[Size - 1]);
    record(start.psp);
    record(last.seg);
    record(dos::peek8(last));
    return 0;
  }

 private:
  uint8_t buffer[Size];
};
using Large100K = Large<100000>;
using Large700K = Large<700000>;
DOS_PROGRAM(Large100K, large_program)
DOS_PROGRAM(Large700K, huge_program)

TEST_F(ProgramFiles, LargeInstanceGoesAboveTheSegmentAndOneTooLargeFaults) {
  install(large_program, "LARGE.COM");
  ASSERT_EQ(machine.run("LARGE.COM").code, 0) << diagnostics;
  ASSERT_EQ(log.values.size(), 3u);
  EXPECT_GE(log.values[1], log.values[0] + 0x1000);
  EXPECT_EQ(log.values[2], 0x5A);

  install(huge_program, "HUGE.COM");
  vm::RunResult r = machine.run("HUGE.COM");
  EXPECT_EQ(r.code, 0xFF);
  EXPECT_NE(diagnostics.find("not enough memory for the program Large700K"), std::string::npos)
      << diagnostics;
}

}  // namespace
}  // namespace vm_test
