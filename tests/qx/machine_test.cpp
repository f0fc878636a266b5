// QX's machine commands against each machine class and model: MACHINE, MACHINE2, DSPDRV, the
// shift keys held and not held, INT with its register image, PEEK and POKE on the BIOS data
// area, INPORT and OUTPORT on the CMOS clock and an empty port, MOVEDATA, memory and the DOS
// version; bad input; and the vectors the probe replaces, put back.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dos/vm/bios/bios.h"
#include "dos/vm/ports.h"
#include "qx_machine.h"

namespace {

using qx_test::QxMachine;

vm::Settings machine_settings(uint8_t machine_class, uint8_t model, uint8_t video_mode = 3,
                              vm::DosVersion version = {5, 0}) {
  vm::Settings s;
  s.machine_class = machine_class;
  s.machine_model = model;
  s.video_mode = video_mode;
  s.dos_version = version;
  return s;
}

std::unique_ptr<QxMachine> make(vm::Settings settings, const std::string& keys = "") {
  auto m = QxMachine::with(std::move(settings));
  vm::dos_io(m->machine).set_clock(std::make_unique<vm::VirtualClock>());
  std::string error;
  EXPECT_TRUE(m->keys->add_script(keys, error)) << error;
  return m;
}

std::vector<dos::FarPtr> vector_table(QxMachine& m) {
  std::vector<dos::FarPtr> t;
  for (int n = 0; n < 256; ++n) t.push_back(m.machine.get_vector(uint8_t(n)));
  return t;
}

// The vectors that differ, by number.
std::vector<int> changed(const std::vector<dos::FarPtr>& a, const std::vector<dos::FarPtr>& b) {
  std::vector<int> n;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) n.push_back(int(i));
  }
  return n;
}

struct ModelCase {
  const char* name;
  vm::Settings settings;
  int machine2;
  int machine;
  int dspdrv_h;  // DSPDRV h: C: on every known machine
};

const ModelCase models[] = {
    {"Pc98Normal", machine_settings(0, 0x20), 0x20, 0xB9, 2},
    {"Pc98HighResolution", machine_settings(0, 0x21), 0x21, 0xB4, 2},
    {"Int90Model14", machine_settings(1, 0x14), 0x14, 0xC6, 2},
    {"Int90Model12", machine_settings(1, 0x12), 0x12, 0xC7, 2},
    {"Int90Model11", machine_settings(1, 0x11), 0x11, 0xBE, 2},
    {"Int90Model10", machine_settings(1, 0x10), 0x10, 0xC3, 2},
    {"IbmMode3", machine_settings(2, 0x40, 3), 0x40, 0xA0, 2},
    {"IbmMode3JapaneseDisplay", machine_settings(2, 0x41, 3), 0x41, 0x96, 2},
    {"IbmMode7JapaneseDisplay", machine_settings(2, 0x41, 7), 0x41, 0x96, 2},
    {"IbmMode74", machine_settings(2, 0x40, 0x74), 0x43, 0xAA, 2},
    {"IbmMode64", machine_settings(2, 0x40, 0x64), 0x43, 0xAA, 2},
    {"IbmMode13", machine_settings(2, 0x40, 0x13), 0x00, 0xFF, 255},
};

class QxModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(QxModel, MachineCodesAndDrives) {
  const ModelCase& c = GetParam();
  auto m = make(c.settings);
  (void)m->qx(" GETDOSVER");  // INT 22h holds the return address of the first exec from then on
  const auto vectors = vector_table(*m);
  EXPECT_EQ(m->qx(" MACHINE2").code, c.machine2);
  EXPECT_EQ(m->qx(" MACHINE").code, c.machine);
  qx_test::Run drive = m->qx(" DSPDRV h");
  EXPECT_EQ(drive.code, c.dspdrv_h);
  EXPECT_EQ(drive.out, c.dspdrv_h == 2 ? "C:" : "");
  EXPECT_EQ(changed(vector_table(*m), vectors),
            std::vector<int>{});  // every vector the probe replaced is back
  if (c.machine2 == 0) return;
  qx_test::Run bare = m->qx(" DSPDRV0 HD 0 1");
  EXPECT_EQ(bare.code, 2);
  EXPECT_EQ(bare.out, "C");
  EXPECT_EQ(m->qx(" DSPDRV x").code, 254);
  EXPECT_EQ(m->qx(" DSPDRV f").code, 253);    // no floppy drive
  EXPECT_EQ(m->qx(" DSPDRV h 1").code, 253);  // no second hard disk
  EXPECT_EQ(m->diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Models, QxModel, ::testing::ValuesIn(models),
                         [](const auto& info) { return std::string(info.param.name); });

struct CommandCase {
  const char* tail;
  int code;
  std::string out;
};

TEST(QxMachine, DspDrvFindsFloppyDrivesAndTheSecondHardDisk) {
  for (uint8_t machine_class : {0, 1, 2}) {
    auto m = make(machine_settings(machine_class, 0));
    test_files::TempFolder a{"qxa"}, b{"qxb"}, d{"qxd"};
    vm::DosIo& io = vm::dos_io(m->machine);
    for (auto [letter, folder] : {std::pair{'A', &a}, std::pair{'B', &b}, std::pair{'D', &d}}) {
      io.mount(letter,
               std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{.folder = folder->path()}));
    }
    const CommandCase cases[] = {
        {" DSPDRV h 1 1", 3, "D:"},
        {" DSPDRV FD", 0, "A:"},
        {" DSPDRV0 f 1", 1, "B"},
        {" DSPDRV f 2", 253, ""},
    };
    for (const CommandCase& c : cases) {
      qx_test::Run r = m->qx(c.tail);
      EXPECT_EQ(r.code, c.code) << c.tail << " class " << int(machine_class);
      EXPECT_EQ(r.out, c.out) << c.tail << " class " << int(machine_class);
    }
  }
}

// Each shift-key command with its key held and not held, on every class. A key the class's
// keyboard lacks reads 0.
TEST(QxMachine, ShiftKeysHeldAndNotHeldOnEveryClass) {
  struct ShiftCase {
    const char* command;
    const char* key;
    std::array<int, 3> held;  // classes 0, 1, 2
  };
  const ShiftCase cases[] = {
      {"SHIFTKEY", "shift", {1, 1, 1}}, {"CTRLKEY", "ctrl", {1, 1, 1}},
      {"ALTKEY", "alt", {1, 1, 1}},     {"GRAPHKEY", "graph", {1, 1, 0}},
      {"KANAKEY", "kana", {1, 1, 0}},   {"CAPKEY", "caps", {1, 1, 0}},
  };
  for (uint8_t machine_class : {0, 1, 2}) {
    for (const ShiftCase& c : cases) {
      auto held = make(machine_settings(machine_class, 0), std::string("\\{") + c.key + "}");
      EXPECT_EQ(held->qx(std::string(" ") + c.command).code, c.held[machine_class])
          << c.command << " class " << int(machine_class);
      auto released =
          make(machine_settings(machine_class, 0), "\\{" + std::string(c.key) + "}x\\{}");
      (void)released->qx(" KEYCODE");  // reads the x: the key is released after it
      EXPECT_EQ(released->qx(std::string(" ") + c.command).code, 0)
          << c.command << " class " << int(machine_class);
    }
  }
}

// A machine whose DOS calls two keyboard and two clock interrupts for every function: no class
// is found, and every vector is left as it was.
TEST(QxMachine, AProbeThatFindsNoClassLeavesEveryVector) {
  auto m = make(machine_settings(2, 0), "\\{shift}");
  vm::Memory& mem = m->machine.memory();
  auto chain = [&](uint8_t vector, uint8_t also, dos::FarPtr at) {
    dos::FarPtr old = m->machine.get_vector(vector);
    const uint8_t code[] = {0xCD,
                            also,
                            0xEA,
                            uint8_t(old.off),
                            uint8_t(old.off >> 8),
                            uint8_t(old.seg),
                            uint8_t(old.seg >> 8)};
    mem.write(at, code, sizeof code);
    m->machine.set_vector(vector, at);
  };
  chain(0x16, 0x18, dos::FarPtr{0x80, 0x50});  // INT 16h calls INT 18h first
  chain(0x1A, 0x1C, dos::FarPtr{0x90, 0x50});  // INT 1Ah calls INT 1Ch first
  (void)m->qx(" GETDOSVER");
  const auto vectors = vector_table(*m);
  EXPECT_EQ(m->qx(" MACHINE2").code, 0);
  EXPECT_EQ(m->qx(" MACHINE").code, 0xFF);
  EXPECT_EQ(m->qx(" SHIFTKEY").code, 255);
  EXPECT_EQ(m->qx(" DSPDRV h").code, 255);
  EXPECT_EQ(changed(vector_table(*m), vectors), std::vector<int>{});
  EXPECT_EQ(m->diagnostics, "");
}

void run_cases(QxMachine& m, std::initializer_list<CommandCase> cases) {
  for (const CommandCase& c : cases) {
    qx_test::Run r = m.qx(c.tail);
    EXPECT_EQ(r.code, c.code) << c.tail;
    EXPECT_EQ(r.out, c.out) << c.tail;
  }
}

TEST(QxMachine, IntWithARegisterImageAgainstTheMachine) {
  auto m = make(machine_settings(2, 0, 3, {3, 30}));
  run_cases(*m, {
                    {" INT 21 R=AL AH=30", 3, ""},
                    {" INT 21 30", 3, ""},  // positional: FN, then AH
                    {" INT 21 AH=30 R=AH", 30, ""},
                    {" -e INT 21 AH=30 R=AX", 254, "7683"},  // 1E03h
                    {" INT FN=21 AH=2 DL='A'", 'A', "A"},
                    {" INT 21 AX='Z\x02' DL 'Q'", 'Q', "Q"},  // 'ab': a is the low byte
                    {" INT 10 AH=F R=AL", 3, ""},
                });
}

TEST(QxMachine, PeekAndPokeOnTheBiosDataArea) {
  auto m = make(machine_settings(2, 0), "\\{shift}");
  run_cases(*m, {
                    {" PEEK 0040 0017", 0x02, ""},
                    {" PEEK W 0040 0013", 254, ""},
                    {" -e PEEK w 40 13", 254, "640"},
                    {" POKE 0040 00F0 5A", 0x5A, ""},
                    {" PEEK 40 F0", 0x5A, ""},
                    {" POKE W 40 F2 1234", 254, ""},
                    {" PEEK 40 F2", 0x34, ""},
                    {" PEEK 40 F3", 0x12, ""},
                });
  EXPECT_EQ(m->machine.memory().read8(dos::FarPtr{0xF0, 0x40}), 0x5A);
}

TEST(QxMachine, InportAndOutportOnTheCmosClockAndAnEmptyPort) {
  auto m = make(machine_settings(2, 0));
  vm::dos_io(m->machine)
      .set_clock(std::make_unique<vm::VirtualClock>(vm::DateTime{1996, 12, 5, 9, 5, 7, 0}));
  run_cases(*m, {
                    {" OUTPORT 70 9", 9, ""},
                    {" INPORT 71", 0x96, ""},  // the year, in BCD
                    {" OUTPORT 70 4", 4, ""},
                    {" INPORT 71", 0x09, ""},
                    {" INPORT 300", 0xFF, ""},
                    {" -e INPORT W 300", 254, "65535"},
                    {" OUTPORT 300 12", 0x12, ""},
                    {" -e OUTPORT W 300 ABCD", 254, "43981"},
                });
  const std::vector<vm::Ports::Write> writes = {
      {0x70, 9, false}, {0x70, 4, false}, {0x300, 0x12, false}, {0x300, 0xABCD, true}};
  EXPECT_EQ(m->machine.bios().ports().writes(), writes);
}

TEST(QxMachine, MoveDataCopiesOverlapsCorrectly) {
  auto m = make(machine_settings(2, 0));
  vm::Memory& mem = m->machine.memory();
  const dos::FarPtr area{0xF0, 0x40};
  auto bytes = [&] {
    std::vector<uint8_t> b(4);
    mem.read(area, b.data(), 4);
    return b;
  };
  const uint8_t start[] = {0x12, 0x34, 0x56, 0x78};
  mem.write(area, start, 4);
  EXPECT_EQ(m->qx(" MOVEDATA 40 F0 40 F1 3").code, 0);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{0x12, 0x12, 0x34, 0x56}));
  mem.write(area, start, 4);
  EXPECT_EQ(m->qx(" MOVEDATA 40 F1 40 F0 3").code, 0);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{0x34, 0x56, 0x78, 0x78}));
  mem.write(area, start, 4);
  EXPECT_EQ(m->qx(" MOVEDATA 40 F1 40 F0 0").code, 0);
  EXPECT_EQ(bytes(), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST(QxMachine, MemoryAndDosVersion) {
  auto m = make(machine_settings(2, 0));
  run_cases(*m, {
                    {" CHKMEMFREE 65535", 111, ""},
                    {" CHKMEMSIZE 65535", 111, ""},
                    {" CHKMEMSIZE", 0, ""},
                    {" CHKMEMSIZE 1000", 1, ""},
                    {" DSPMEMSIZE", 0, "640"},
                    {" CHKMEMFREE 640", 1, ""},
                    {" GETDOSVER", 50, ""},
                });
  for (auto [version, answer] : {std::pair{vm::DosVersion{3, 30}, 33},
                                 {vm::DosVersion{6, 22}, 62},
                                 {vm::DosVersion{3, 22}, 32}}) {
    auto v = make(machine_settings(2, 0, 3, version));
    EXPECT_EQ(v->qx(" GETDOSVER").code, answer);
  }
  qx_test::Run free = m->qx(" DSPMEMFREE");
  EXPECT_LT(std::stoi(free.out), 640);
  EXPECT_GT(std::stoi(free.out), 500);
}

TEST(QxMachine, BadInputGetsTheMessageAnd255) {
  using qx::Message;
  auto m = make(machine_settings(2, 0));
  const std::pair<const char*, Message> cases[] = {
      {" INT 21 R=XX", Message::bad_parameter},
      {" INT 21 AL='A", Message::bad_parameter},
      {" INT 21 AH=300", Message::number_too_large},
      {" INT 21 AX=10000", Message::number_too_large},
      {" INT ZZ", Message::bad_parameter},
      {" PEEK", Message::bad_parameter},
      {" PEEK 40", Message::bad_parameter},
      {" PEEK 10000 0", Message::number_too_large},
      {" POKE 0 0 100", Message::number_too_large},
      {" OUTPORT 70 100", Message::number_too_large},
      {" INPORT", Message::bad_parameter},
      {" MOVEDATA 40 F0 40 F1 3 9", Message::bad_parameter},
      {" MOVEDATA 40 F0", Message::bad_parameter},
      {" DSPDRV h 10", Message::number_too_large},
  };
  for (const auto& [tail, message] : cases) {
    qx_test::Run r = m->qx(tail);
    EXPECT_EQ(r.code, 255) << tail;
    EXPECT_EQ(r.out, qx_test::error_text(message)) << tail;
  }
}

}  // namespace
