// The machine classes: which BIOS interrupts DOS calls for keys and the time, the shift keys of
// a key script as each class's keyboard BIOS reports them, the identification answers and drive
// tables of each class, held-back keys on the virtual clock, and file times from that clock.
#include <gtest/gtest.h>

#include <vector>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/system.h"
#include "dos/vm/bios/bios.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

vm::Settings class_settings(uint8_t machine_class, uint8_t model = 0, uint8_t video_mode = 3) {
  vm::Settings s;
  s.machine_class = machine_class;
  s.machine_model = model;
  s.video_mode = video_mode;
  return s;
}

dos::Regs call(uint8_t n, uint16_t ax, uint16_t bx = 0) {
  dos::Regs r{};
  r.ax = ax;
  r.bx = bx;
  dos::intr(n, r);
  return r;
}

// Function ah of interrupt n with DS:DI at the test's buffer.
dos::Regs call_with_buffer(uint8_t n, uint8_t ah, Body& b) {
  dos::Regs r{};
  r.ah = ah;
  dos::FarPtr buffer = dos::far_of(b.data);
  r.ds = buffer.seg;
  r.di = buffer.off;
  dos::intr(n, r);
  return r;
}

struct ClassCase {
  uint8_t machine_class;
  uint8_t keyboard;  // the interrupt DOS reads keys through
  uint8_t clock;     // and the time
  // The shift keys shift, ctrl, alt, caps, kana, graph, one at a time, as the class reports.
  std::vector<uint16_t> shift_answers;
};

const ClassCase class_cases[] = {
    {0, 0x18, 0x1C, {0x01, 0x10, 0x08, 0x02, 0x04, 0x08}},
    {1, 0x90, 0x96, {0x0008, 0x0004, 0x1000, 0x0020, 0x0400, 0x0040}},
    {2, 0x16, 0x1A, {0x02, 0x04, 0x08, 0x40, 0x00, 0x00}},
};

// The shift state through the class's own keyboard BIOS call; class 1 gives bytes 0Ah and 0Bh
// of its buffer as one word.
uint16_t class_shift_state(uint8_t machine_class, Body& b) {
  switch (machine_class) {
    case 0:
      return call(0x18, 0x0200).al;
    case 1:
      (void)call_with_buffer(0x90, 0x0A, b);
      return uint16_t(b.data[0x0A] | b.data[0x0B] << 8);
    default:
      return call(0x16, 0x0200).al;
  }
}

class MachineClass : public IoTest, public ::testing::WithParamInterface<ClassCase> {
 protected:
  MachineClass() : IoTest(class_settings(GetParam().machine_class)) {}
};

TEST_P(MachineClass, DosReadsKeysAndTheTimeThroughTheClassVectors) {
  const ClassCase c = GetParam();
  keys("k");
  run([&c](Body& b) {
    const uint8_t watched[6] = {0x18, 0x90, 0x16, 0x1C, 0x96, 0x1A};
    dos::FarPtr before[6];
    for (int i = 0; i < 6; ++i) before[i] = dos::get_vector(watched[i]);
    for (int i = 0; i < 6; ++i) install_probe(b.probes[i], watched[i]);
    auto hits = [&b, &watched](uint8_t interrupt) {
      for (int i = 0; i < 6; ++i) {
        if (watched[i] == interrupt) return b.probes[i].hits;
      }
      return uint16_t(0);
    };
    auto total = [&b] {
      int n = 0;
      for (auto& p : b.probes) n += p.hits;
      return n;
    };
    EXPECT_TRUE(dos::key_waiting());
    EXPECT_GE(hits(c.keyboard), 1);
    EXPECT_EQ(total(), hits(c.keyboard));
    for (auto& p : b.probes) p.hits = 0;
    dos::Time t = dos::get_time();
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(hits(c.clock), 1);
    EXPECT_EQ(total(), 1);
    EXPECT_EQ(dos::read_key(), 'k');
    EXPECT_GE(hits(c.keyboard), 1);
    for (int i = 0; i < 6; ++i) dos::set_vector(watched[i], b.probes[i].previous);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dos::get_vector(watched[i]), before[i]);
    return 0;
  });
  EXPECT_EQ(diagnostics, "");
}

TEST_P(MachineClass, ShiftKeysOfTheScriptAreHeldUntilTheNextChange) {
  const ClassCase c = GetParam();
  key_script("\\{shift}1\\{ctrl}2\\{alt}3\\{caps}4\\{kana}5\\{graph}6\\{}7");
  run([&c](Body& b) {
    for (size_t i = 0; i < c.shift_answers.size(); ++i) {
      EXPECT_EQ(class_shift_state(c.machine_class, b), c.shift_answers[i]) << i;
      EXPECT_EQ(dos::read_key(), '1' + i);
    }
    EXPECT_EQ(class_shift_state(c.machine_class, b), 0);  // released before the last key
    EXPECT_EQ(dos::read_key(), '7');
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Classes, MachineClass, ::testing::ValuesIn(class_cases),
                         [](const auto& info) {
                           return "Class" + std::to_string(info.param.machine_class);
                         });

using Ibm = IoTest;

TEST_F(Ibm, TheBiosDataAreaFollowsShiftKeysAndTheClock) {
  key_script("\\{shift ctrl}x");
  run([](Body&) {
    (void)dos::get_drive();  // any DOS call brings the data area up to date
    EXPECT_EQ(dos::peek8(dos::FarPtr{0x17, 0x40}), 0x06);
    EXPECT_EQ(dos::peek8(dos::FarPtr{0x49, 0x40}), 3);
    uint32_t ticks = dos::bios_ticks().ticks;
    (void)dos::get_drive();
    EXPECT_EQ(dos::peek32(dos::FarPtr{0x6C, 0x40}), ticks + 1);  // the read moved one tick on
    EXPECT_EQ(dos::read_key(), 'x');
    (void)dos::get_drive();
    EXPECT_EQ(dos::peek8(dos::FarPtr{0x17, 0x40}), 0x06);  // still held: no change followed
    return 0;
  });
}

TEST_F(Ibm, VideoModeAndDriveTypes) {
  TempFolder d;
  io().mount('D', std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{.folder = d.path()}));
  run([](Body&) {
    dos::Regs mode = call(0x10, 0x0F00);
    EXPECT_EQ(mode.al, 3);
    EXPECT_EQ(mode.ah, 80);
    EXPECT_EQ(call(0x10, 0x5001, 0x1234).bx, 0x1234);  // no Japanese display: BX as it was
    (void)call(0x10, 0x0013);                          // set mode 13h
    EXPECT_EQ(call(0x10, 0x0F00).al, 0x13);
    EXPECT_EQ(dos::peek8(dos::FarPtr{0x49, 0x40}), 0x13);
    auto type = [](uint8_t drive) {
      dos::Regs r{};
      r.ah = 0x15;
      r.dl = drive;
      dos::intr(0x13, r);
      return r.ah;
    };
    EXPECT_EQ(type(0x00), 0x00);       // no drive A:
    EXPECT_EQ(type(0x80), 0x03);       // C:
    EXPECT_EQ(type(0x81), 0x03);       // D:
    EXPECT_EQ(type(0x82), 0x00);       // no E:
    EXPECT_EQ(type(0x80 + 23), 0x70);  // the system drive Z:, a RAM disk
    return 0;
  });
}

// Each model's identification answers, as a program reads them.
struct ModelCase {
  const char* name;
  vm::Settings settings;
  std::function<void(Body&)> check;
};

// INT AFh with AH = 05h into the test's buffer: carry, and bytes 0 and 3 of the buffer.
struct Information {
  bool carry;
  uint8_t first, fourth;
};
Information int_af_05(Body& b) {
  b.data[0] = b.data[3] = 0;
  dos::Regs r = call_with_buffer(0xAF, 0x05, b);
  return Information{r.carry(), b.data[0], b.data[3]};
}

// The information of the two older models: given, with bit 1 of byte 3 as bit.
void expect_information_with_bit(Body& b, uint8_t bit) {
  Information i = int_af_05(b);
  EXPECT_FALSE(i.carry);
  EXPECT_NE(i.first, 0);
  EXPECT_EQ(i.fourth & 0x02, bit);
}

bool int_af_f0_answers(Body&) {
  dos::Regs r = call(0xAF, 0xF000);
  return !r.carry() && r.ah == 0;
}

const ModelCase model_cases[] = {
    {"Pc98Normal", class_settings(0, 0x20),
     [](Body&) {
       EXPECT_EQ(dos::peek8(dos::FarPtr{0x501, 0}) & 0x08, 0);
     }},
    {"Pc98HighResolution", class_settings(0, 0x21),
     [](Body&) {
       EXPECT_EQ(dos::peek8(dos::FarPtr{0x501, 0}) & 0x08, 0x08);
     }},
    {"Int90Model14", class_settings(1, 0x14), [](Body& b) { EXPECT_TRUE(int_af_f0_answers(b)); }},
    {"Int90Model12", class_settings(1, 0x12),
     [](Body& b) {
       EXPECT_FALSE(int_af_f0_answers(b));
       EXPECT_TRUE(int_af_05(b).carry);
     }},
    {"Int90Model11", class_settings(1, 0x11),
     [](Body& b) {
       EXPECT_FALSE(int_af_f0_answers(b));
       expect_information_with_bit(b, 0x02);
     }},
    {"Int90Model10", class_settings(1, 0x10), [](Body& b) { expect_information_with_bit(b, 0); }},
    {"IbmJapaneseDisplay", class_settings(2, 0x41),
     [](Body&) { EXPECT_EQ(call(0x10, 0x5001, 0).bx, 0x51); }},
    {"IbmMode74", class_settings(2, 0x40, 0x74),
     [](Body&) { EXPECT_EQ(call(0x10, 0x0F00).al, 0x74); }},
};

class Model : public IoTest, public ::testing::WithParamInterface<ModelCase> {
 protected:
  Model() : IoTest(GetParam().settings) {}
};

TEST_P(Model, IdentifiesItself) {
  run([](Body& b) {
    GetParam().check(b);
    return 0;
  });
  EXPECT_EQ(diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Models, Model, ::testing::ValuesIn(model_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Pc98 : public IoTest {
 protected:
  Pc98() : IoTest(class_settings(0)) {}
};

TEST_F(Pc98, DeviceTableHasAByteForEachDriveLetter) {
  run([](Body& b) {
    auto device = [](char letter) {
      return dos::peek8(dos::FarPtr{uint16_t(0x6C + letter - 'A'), 0x60});
    };
    EXPECT_EQ(device('A'), 0xFF);  // no drive
    EXPECT_EQ(device('C'), 0x80);  // the first hard disk
    EXPECT_EQ(device('Z'), 0xE6);  // the RAM disk
    // The calendar clock in BCD, month and weekday in one byte: 2000-01-01 was a Saturday.
    dos::Regs r{};
    dos::FarPtr buffer = dos::far_of(b.data);
    r.es = buffer.seg;
    r.bx = buffer.off;
    dos::intr(0x1C, r);
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + 6),
              (std::vector<uint8_t>{0x00, 0x16, 0x01, 0x12, 0x00, 0x00}));
    return 0;
  });
}

class Int90 : public IoTest {
 protected:
  Int90() : IoTest(class_settings(1)) {}
};

TEST_F(Int90, DriveTableAtTheAddressIn0040) {
  run([](Body&) {
    dos::FarPtr table{dos::peek16(dos::FarPtr{0, 0x40}), dos::peek16(dos::FarPtr{2, 0x40})};
    auto entry = [&table](char letter) {
      return dos::peek16(table + uint16_t((letter - 'A') * 2));
    };
    EXPECT_EQ(entry('A'), 0x00FF);  // kind FFh: no drive
    EXPECT_EQ(entry('C'), 0x0002);  // a hard disk, unit 0, first partition
    EXPECT_EQ(entry('Z'), 0x0003);  // a RAM disk
    return 0;
  });
}

using HeldKeys = IoTest;

// Keys held back to a virtual time: a poll for keys moves the clock on until they are due; a
// wait for one jumps there.
TEST_F(HeldKeys, ComeWhenTheClockReachesThem) {
  key_script("a\\[5]b\\[30]c");
  run([](Body&) {
    EXPECT_TRUE(dos::key_waiting());  // keys before the first hold wait from the start
    EXPECT_EQ(dos::read_key(), 'a');
    dos::Time start = dos::get_time();
    int polls = 0;
    while (!dos::key_waiting()) ++polls;
    dos::Time now = dos::get_time();
    int elapsed = (now.minute * 60 + now.second) - (start.minute * 60 + start.second);
    EXPECT_GE(elapsed, 4);
    EXPECT_LE(elapsed, 5);
    EXPECT_GT(polls, 80);  // a tick (1/18.2 s) a poll
    EXPECT_EQ(dos::read_key(), 'b');
    EXPECT_FALSE(dos::key_waiting());
    EXPECT_EQ(dos::read_key(), 'c');  // waits: the clock jumps to 30 s
    EXPECT_EQ(dos::get_time().second, 30);
    return 0;
  });
  EXPECT_EQ(diagnostics, "");
}

// Polling for keys that will never come ends, but only after longer than any time-out.
TEST_F(HeldKeys, APollingProgramIsEndedOnceTheKeysHaveRunOutForLong) {
  vm::RunResult result = run([](Body&) {
    while (!dos::key_waiting()) {
    }
    return 0;
  });
  EXPECT_NE(diagnostics.find("polls for a key"), std::string::npos) << diagnostics;
  EXPECT_NE(result.kind, vm::TerminationKind::normal);
  vm::DateTime now = vm::date_time_of(io().clock().peek());
  EXPECT_GE(now.day * 24 + now.hour, 24 + 12 + 19);  // 19.2 hours after 2000-01-01 12:00
}

TEST_F(HeldKeys, MalformedScriptsAreRefused) {
  for (const char* text : {"\\{shift", "\\{meta}", "\\[soon]", "\\[5", "\\xZZ"}) {
    vm::ScriptKeys keys;
    std::string error;
    EXPECT_FALSE(keys.add_script(text, error)) << text;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(keys.exhausted());
  }
}

using FileTimes = IoTest;

TEST_F(FileTimes, FilesWrittenGetTheVirtualClocksTime) {
  io().set_clock(std::make_unique<vm::VirtualClock>(vm::DateTime{1996, 12, 5, 9, 5, 7, 0}));
  folder.write("OLD.TXT", "old");
  run([](Body& b) {
    auto f = dos::create(b.name("NEW.TXT"));
    EXPECT_TRUE(dos::write(*f, "abc", 3).ok());
    EXPECT_TRUE(dos::close(*f).ok());
    auto check = [](uint16_t handle) {
      dos::FileTime t = dos::get_file_time(handle).value();
      EXPECT_EQ(t.date, (1996 - 1980) << 9 | 12 << 5 | 5);
      EXPECT_EQ(t.time >> 5, 9 << 6 | 5);  // 09:05, to the two seconds DOS keeps
    };
    f = dos::open(b.name("NEW.TXT"), 0);
    check(*f);
    EXPECT_TRUE(dos::close(*f).ok());
    // A file only read keeps its time; a time set by the program stays.
    f = dos::open(b.name("OLD.TXT"), 2);
    EXPECT_NE(dos::get_file_time(*f).value().date >> 9, 1996 - 1980);
    EXPECT_TRUE(dos::write(*f, "x", 1).ok());
    EXPECT_TRUE(dos::set_file_time(*f, dos::FileTime{0, 1 << 5 | 1}).ok());
    EXPECT_TRUE(dos::close(*f).ok());
    f = dos::open(b.name("OLD.TXT"), 0);
    EXPECT_EQ(dos::get_file_time(*f).value().date, 1 << 5 | 1);
    EXPECT_TRUE(dos::close(*f).ok());
    return 0;
  });
}

}  // namespace
}  // namespace vm_files_test
