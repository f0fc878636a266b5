// The machine's I/O ports as programs see them through dos::inport and dos::outport: the CMOS
// clock reading the machine's clock, the timer, the speaker gate, the keyboard controller, an
// empty bus, and the record of writes.
#include <gtest/gtest.h>

#include "dos/api/ports.h"
#include "dos/vm/bios/bios.h"
#include "dos/vm/ports.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using Ports = IoTest;
using Write = vm::Ports::Write;

uint8_t cmos(uint8_t index) {
  dos::outport(0x70, index);
  return dos::inport(0x71);
}

TEST_F(Ports, CmosClockReadsTheMachinesClockInBcd) {
  io().set_clock(std::make_unique<vm::VirtualClock>(vm::DateTime{1996, 12, 5, 9, 5, 7, 0}));
  run([](Body&) {
    EXPECT_EQ(cmos(0x04), 0x09);      // hour
    EXPECT_EQ(cmos(0x02), 0x05);      // minute
    EXPECT_EQ(cmos(0x00), 0x07);      // second
    EXPECT_EQ(cmos(0x07), 0x05);      // day
    EXPECT_EQ(cmos(0x08), 0x12);      // month
    EXPECT_EQ(cmos(0x09), 0x96);      // year
    EXPECT_EQ(cmos(0x32), 0x19);      // century
    EXPECT_EQ(cmos(0x06), 5);         // Thursday, counted from 1 = Sunday
    EXPECT_EQ(cmos(0x0B) & 0x04, 0);  // BCD
    // Its memory keeps what is written; the clock's registers do not.
    dos::outport(0x70, 0x40);
    dos::outport(0x71, 0x5A);
    EXPECT_EQ(cmos(0x40), 0x5A);
    dos::outport(0x70, 0x09);
    dos::outport(0x71, 0x00);
    EXPECT_EQ(cmos(0x09), 0x96);
    return 0;
  });
}

TEST_F(Ports, PollingTheCmosSecondsWaits) {
  run([](Body&) {
    uint8_t start = cmos(0x00);
    int reads = 0;
    while (cmos(0x00) == start) ++reads;
    EXPECT_GT(reads, 5);
    EXPECT_LT(reads, 40);
    return 0;
  });
}

TEST_F(Ports, AnEmptyBusReadsFFAndKeepsNothing) {
  run([](Body&) {
    EXPECT_EQ(dos::inport(0x300), 0xFF);
    dos::outport(0x300, 0x12);
    EXPECT_EQ(dos::inport(0x300), 0xFF);
    EXPECT_EQ(dos::inport_word(0x2F8), 0xFFFF);
    dos::outport_word(0x378, 0xABCD);
    return 0;
  });
  EXPECT_EQ(machine.bios().ports().writes(),
            (std::vector<Write>{{0x300, 0x12, false}, {0x378, 0xABCD, true}}));
}

TEST_F(Ports, TimerCountsDownFromItsReloadAndLatches) {
  run([](Body&) {
    dos::outport(0x43, 0x34);  // channel 0, low then high byte, mode 2
    dos::outport(0x40, 0x00);
    dos::outport(0x40, 0x10);  // reload 1000h
    auto read_count = [] {
      uint8_t low = dos::inport(0x40);
      return uint16_t(low | dos::inport(0x40) << 8);
    };
    uint16_t first = read_count();
    uint16_t second = read_count();
    EXPECT_LE(first, 0x1000);
    EXPECT_LT(second, first);  // each read is a short wait on the virtual clock
    dos::outport(0x43, 0x00);  // latch
    uint16_t latched = read_count();
    EXPECT_LT(latched, second);
    EXPECT_LT(read_count(), latched);  // the latch is read once, then the count runs again
    // Bit 4 of port 61h changes at each read; the gate and speaker bits keep what was written.
    uint8_t a = dos::inport(0x61);
    uint8_t b = dos::inport(0x61);
    EXPECT_NE(a & 0x10, b & 0x10);
    dos::outport(0x61, 0x03);
    EXPECT_EQ(dos::inport(0x61) & 0x03, 0x03);
    return 0;
  });
  EXPECT_TRUE(machine.bios().ports().speaker_on());
}

TEST_F(Ports, KeyboardControllerAnswersItsSelfTestAndShowsAWaitingKey) {
  keys(std::string("\0\x48", 2));
  run([](Body&) {
    EXPECT_EQ(dos::inport(0x64) & 0x01, 0x01);  // a key waits
    EXPECT_EQ(dos::inport(0x60), 0x48);         // its scan code
    dos::outport(0x64, 0xAA);
    EXPECT_EQ(dos::inport(0x60), 0x55);
    return 0;
  });
}

}  // namespace
}  // namespace vm_files_test
