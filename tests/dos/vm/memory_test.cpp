// Memory blocks: allocation, release and resizing on the memory control block chain, walked
// the way the system's programs walk it (from the list of lists to the "Z" block).
#include "dos/api/memory.h"

#include <algorithm>

#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "harness.h"

namespace vm_test {
namespace {

void record_chain() {
  dos::Mcb b(dos::first_mcb());
  for (int guard = 0; guard < 100; ++guard) {
    record(b.kind());
    record(b.owner());
    record(b.paragraphs());
    if (b.last()) break;
    b = b.next();
  }
}

class MemoryWorkout {
 public:
  uint8_t main(const dos::Startup& start) {
    record(start.psp);
    // A .COM program owns all memory; keep 64 KiB, where its stack is.
    if (!dos::resize(start.psp, 0x1000)) return 1;
    auto a = dos::alloc(0x100);
    auto b = dos::alloc(0x200);
    auto c = dos::alloc(0x80);
    if (!a || !b || !c) return 2;
    record(a.value());
    record(c.value());
    if (!dos::free(b.value())) return 3;
    if (!dos::resize(a.value(), 0x180)) return 4;  // grows into the released block
    uint16_t most = 0;
    dos::Status too_big = dos::resize(c.value(), 0xF000, &most);
    record(too_big.error_code());
    record(most);
    uint16_t largest = 0;
    auto none = dos::alloc(0xFFFF, &largest);
    record(none.error_code());
    record(largest);
    record(dos::largest_free_block());
    record(dos::free(0x1234).error_code());
    record(dos::resize(0x1234, 1).error_code());
    record_chain();
    return 0;
  }
};
DOS_PROGRAM(MemoryWorkout, memory_workout)

class MemoryBlocks : public MachineTest {};

TEST_F(MemoryBlocks, AllocateResizeFreeAndWalkTheChain) {
  install(memory_workout, "MEMORY.COM");
  vm::RunResult result = machine.run("Z:\\MEMORY.COM");
  ASSERT_EQ(result.error, dos::Error::none);
  ASSERT_EQ(result.code, 0) << diagnostics;

  const auto& v = log.values;
  uint16_t psp = v[0], a = v[1], c = v[2];
  EXPECT_EQ(a, psp + 0x1000 + 1);
  EXPECT_EQ(c, a + 0x101 + 0x201);
  uint16_t top = machine.settings().memory_top;
  EXPECT_EQ(v[3], 8);        // resize beyond what is free: insufficient memory
  EXPECT_EQ(v[4], top - c);  // ... with the most the block can have
  EXPECT_EQ(v[5], 8);
  uint16_t tail_free = top - (c + 0x80) - 1;
  EXPECT_EQ(v[6], tail_free);  // largest free block
  EXPECT_EQ(v[7], tail_free);
  EXPECT_EQ(v[8], 9);  // not a block
  EXPECT_EQ(v[9], 9);

  // The chain as the program walked it: root PSP, root environment, the program's
  // environment and PSP, a grown to 180h, the rest of the released b, c, the free res
  std::vector<uint16_t> chain(v.begin() + 10, v.end());
  uint16_t root = machine.root_psp();
  std::vector<uint16_t> expected = {
      'M', root, 0x60,     'M', root, 0x20,                    // root process
      'M', psp,  chain[8], 'M', psp,  0x1000,                  // its environment and PSP block
      'M', psp,  0x180,    'M', 0,    0x180,  'M', psp, 0x80,  // a, the rest of b, c
      'Z', 0,    tail_free};
  EXPECT_EQ(chain, expected);

  // After the program: nothing it owned is lef
  for (const Block& b : walk_chain(machine)) EXPECT_NE(b.owner, psp);
  EXPECT_EQ(walk_chain(machine).back().kind, 'Z');
}

class ChainBreaker {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);
    uint16_t mcb = uint16_t(start.psp + 0x1000);  // the free block behind ours
    dos::poke8(dos::FarPtr{0, mcb}, 'X');
    record(dos::alloc(0x10).error_code());
    dos::poke8(dos::FarPtr{0, mcb}, 'Z');
    record(dos::alloc(0x10).error_code());
    return 0;
  }
};
DOS_PROGRAM(ChainBreaker, chain_breaker)

TEST_F(MemoryBlocks, DamagedChainIsReportedNotFollowed) {
  install(chain_breaker, "BREAK.COM");
  ASSERT_EQ(machine.run("BREAK.COM").code, 0) << diagnostics;
  EXPECT_EQ(log.values, (std::vector<uint16_t>{7, 0}));
}

// A program that gives back the part of its block where its instance lies, or allocates while
// its stack lies in what it gave back, would have them overwritten; the machine ends it instead.
template <uint32_t state_bytes, uint16_t keep>
class ShrinksItsBlock {
 public:
  uint8_t main(const dos::Startup& start) {
    state_[0] = 1;
    if (!dos::resize(start.psp, keep)) return 1;
    auto child_room = dos::alloc(0x100);
    if (!child_room) return 2;
    std::fill(std::begin(state_), std::end(state_), uint8_t(0xAA));
    dos::free(*child_room);
    return 0;
  }

 private:
  uint8_t state_[state_bytes];
};
// Image, instance and the stack behind it fit in 3BEh paragraphs.
using KeepsItsState = ShrinksItsBlock<0x2000, 0x3BE>;
DOS_PROGRAM(KeepsItsState, keeps_its_state)
// The stack behind the instance lies in what it gives back.
using CutsOffItsStack = ShrinksItsBlock<0x2000, 0x220>;
DOS_PROGRAM(CutsOffItsStack, cuts_off_its_stack)
// The end of the instance would be cut off.
using CutsOffItsEnd = ShrinksItsBlock<0x2000, 0x200>;
DOS_PROGRAM(CutsOffItsEnd, cuts_off_its_end)
// An instance this large lies above the stack the program was given, beyond the first 64 KiB.
using CutsOffItsInstance = ShrinksItsBlock<0xF800, 0x1000>;
DOS_PROGRAM(CutsOffItsInstance, cuts_off_its_instance)

TEST_F(MemoryBlocks, AResizeThatCutsOffARunningProgramFaultsIt) {
  struct Case {
    const dos::ProgramInfo* program;
    const char* file;
    const char* fault;  // "" when the resize is allowed
  };
  const Case cases[] = {
      {&keeps_its_state, "KEEPS.COM", ""},
      {&cuts_off_its_stack, "STACK.COM", "allocating memory would overwrite"},
      {&cuts_off_its_end, "END.COM", "to 0200h paragraphs would cut off"},
      {&cuts_off_its_instance, "STATE.COM", "to 1000h paragraphs would cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    diagnostics.clear();
    install(*c.program, c.file);
    vm::RunResult result = machine.run(std::string("Z:\\") + c.file);
    if (!*c.fault) {
      EXPECT_EQ(result.kind, vm::TerminationKind::normal);
      EXPECT_EQ(result.code, 0) << diagnostics;
      continue;
    }
    EXPECT_EQ(result.kind, vm::TerminationKind::critical_error);
    EXPECT_EQ(result.code, 0xFF);
    EXPECT_NE(diagnostics.find(c.fault), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("the working state of the running program"), std::string::npos);
    // The block was left as it was and released whole with the process.
    EXPECT_EQ(walk_chain(machine).back().owner, 0);
  }
}

}  // namespace
}  // namespace vm_test
