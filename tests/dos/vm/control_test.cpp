// Control transfer: handlers installed through bytes in memory, exit gates, and the faults that
// end a process when control reaches anything but the instructions the machine executes.
#include <cstring>

#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "harness.h"

namespace vm_test {
namespace {

// Makes a few calls and ends with code 3.
class Caller {
 public:
  uint8_t main(const dos::Startup& start) {
    record(start.psp);
    dos::version();
    dos::switch_char();
    return 3;
  }
};
DOS_PROGRAM(Caller, caller_program)

// Puts itself in front of INT 21h through a one-paragraph forwarding block (marker, a far jump
// to its handler, a far jump to the previous handler), runs a child, and takes the hook away.
class Hooker {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);
    previous = dos::get_vector(0x21);
    auto b = dos::alloc(1);
    if (!b) return 1;
    block = b.value();
    dos::FarPtr entry_at = dos::make_entry(entry, &Hooker::on_int21, this);
    uint8_t bytes[16] = {'F', 'E', 'N', 'R', 'O', '!', 0xEA};
    std::memcpy(bytes + 7, &entry_at, 4);
    bytes[11] = 0xEA;
    std::memcpy(bytes + 12, &previous, 4);
    dos::copy_to_far(dos::FarPtr{0, block}, bytes, 16);
    dos::set_vector(0x21, dos::FarPtr{6, block});

    std::memcpy(path, "Z:\\CALLER.COM", 14);
    tail[0] = 0;
    tail[1] = '\r';
    dos::exec(dos::far_of(path), dos::far_of(tail), 0, exec_block);
    seen_child_code = dos::return_code().code;

    // Disabled: a short jump over the far jump to the handler, so calls go straight on.
    dos::poke16(dos::FarPtr{6, block}, 0x03EB);
    dos::version();
    dos::set_vector(0x21, previous);
    dos::free(block);
    return seen_child_code;
  }

 private:
  static dos::Next on_int21(void* self, dos::Regs& r) {
    auto* h = static_cast<Hooker*>(self);
    record(r.ah);
    // The caller's CS, from the INT frame on its stack.
    record(dos::peek16(dos::FarPtr{uint16_t(r.sp + 2), r.ss}));
    return dos::Next::jump(dos::FarPtr{0x0B, h->block});
  }

  dos::FarPtr previous;
  uint16_t block = 0;
  uint8_t seen_child_code = 0;
  dos::EntrySlot entry;
  char path[16];
  uint8_t tail[2];
  dos::ExecBlock exec_block;
};
DOS_PROGRAM(Hooker, hooker_program)

class Control : public MachineTest {};

TEST_F(Control, HandlerInstalledThroughAForwardingBlockSeesTheChildsCalls) {
  install(hooker_program, "HOOKER.COM");
  install(caller_program, "CALLER.COM");
  dos::FarPtr int21 = machine.get_vector(0x21);
  vm::RunResult r = machine.run("HOOKER.COM");
  EXPECT_EQ(r.code, 3) << diagnostics;
  EXPECT_EQ(machine.get_vector(0x21), int21);

  // AH of each call the hook saw, with the caller's code segment: the exec, the child's
  // version, switch character and termination, then the hooker's return code query. Nothing
  // after the block was disabled.
  const auto& v = log.values;
  ASSERT_EQ(v.size(), 11u);
  uint16_t child = v[2];
  std::vector<uint16_t> calls = {v[0], v[3], v[5], v[7], v[9]};
  EXPECT_EQ(calls, (std::vector<uint16_t>{0x4B, 0x30, 0x37, 0x4C, 0x4D}));
  EXPECT_EQ(v[4], child);
  EXPECT_EQ(v[6], child);
  EXPECT_EQ(v[8], child);
  EXPECT_EQ(v[1], v[10]);  // the hooker's own calls come from its own segment
  EXPECT_NE(v[1], child);
}

// An embedded program: tells by its run flags whether a launcher started it.
class Embedded {
 public:
  uint8_t main(const dos::Startup& start) {
    uint8_t flags = dos::peek8(dos::FarPtr{0x105, start.psp});
    record(dos::peek8(dos::FarPtr{0x10B, start.psp}));
    return flags == 3 ? 9 : 7;
  }
};
DOS_PROGRAM(Embedded, embedded_program)

// Copies the embedded image behind a copy of its PSP into the largest free block, rewrites the
// exit gate into a far jump to its return point, and runs it, as the launcher does.
class Launcher {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);
    uint16_t largest = dos::largest_free_block();
    auto b = dos::alloc(largest);
    if (!b) return 1;
    uint16_t seg = b.value();
    dos::far_copy(dos::FarPtr{0, seg}, dos::FarPtr{0, start.psp}, 0x100);
    std::vector<uint8_t> image =
        vm::build_program_file(embedded_program, {.embedded_header = true});
    dos::copy_to_far(dos::FarPtr{0x100, seg}, image.data(), uint16_t(image.size()));
    dos::poke8(dos::FarPtr{0x105, seg}, 3);
    dos::FarPtr back = dos::make_return_point(return_point);
    uint8_t gate[5] = {0xEA};
    std::memcpy(gate + 1, &back, 4);
    dos::copy_to_far(dos::FarPtr{0x10B, seg}, gate, 5);
    dos::Regs r{};
    r.ds = r.es = r.ss = seg;
    r.sp = 0xFFFE;
    dos::Regs out = dos::run_until(dos::FarPtr{0x100, seg}, r, return_point);
    record(out.ax);
    dos::free(seg);
    return 0;
  }

 private:
  dos::EntrySlot return_point;
};
DOS_PROGRAM(Launcher, launcher_program)

TEST_F(Control, ExitGateTerminatesThroughDosOrReturnsToTheFarAddressWrittenThere) {
  install(embedded_program, "EMBED.COM", {.embedded_header = true});
  install(launcher_program, "LAUNCH.COM");

  vm::RunResult alone = machine.run("EMBED.COM");
  EXPECT_EQ(alone.code, 7) << diagnostics;
  ASSERT_EQ(log.values.size(), 1u);
  EXPECT_EQ(log.values[0], 0xCD);  // the gate as stored

  log.values.clear();
  vm::RunResult launched = machine.run("LAUNCH.COM");
  EXPECT_EQ(launched.code, 0) << diagnostics;
  ASSERT_EQ(log.values.size(), 2u);
  EXPECT_EQ(log.values[0], 0xEA);
  EXPECT_EQ(log.values[1], 0x4C09);  // AH = 4Ch, AL = the code, at the return point
}

// Faults the machine must catch, by the tail's first letter.
class Faulty {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    dos::resize(start.psp, 0x1000);
    auto b = dos::alloc(1);
    uint16_t seg = b.value();
    dos::Regs r{};
    switch (psp.tail_char(1)) {
      case 'G':  // a vector set to garbage
        dos::far_fill(dos::FarPtr{0, seg}, 0x90, 16);
        dos::set_vector(0xF0, dos::FarPtr{0, seg});
        dos::intr(0xF0, r);
        break;
      case 'L':  // a jump to itself
        dos::poke16(dos::FarPtr{0, seg}, 0xFEEB);
        dos::set_vector(0xF0, dos::FarPtr{0, seg});
        dos::intr(0xF0, r);
        break;
      case 'F': {  // a local variable handed to DOS
        char name[8] = "X.COM";
        r.ax = 0x4B00;
        dos::FarPtr p = dos::far_of(name);
        r.dx = p.off;
        dos::intr(0x21, r);
        break;
      }
      case 'R': {  // a handler that calls itself for ever
        dos::FarPtr at = dos::make_entry(
            slot,
            [](void*, dos::Regs& regs) {
              dos::intr(0xF0, regs);
              return dos::Next::ret();
            },
            this);
        dos::set_vector(0xF0, at);
        dos::intr(0xF0, r);
        break;
      }
      case 'S': {  // a handler whose memory was released
        dos::FarPtr at = dos::make_entry(
            slot, [](void*, dos::Regs&) { return dos::Next::ret(); }, this);
        dos::FarPtr in_block{0, seg};
        uint8_t code[16];
        dos::copy_from_far(code, at, 16);
        dos::copy_to_far(in_block, code, 16);  // a copy of the trap bytes does not run either
        dos::set_vector(0xF0, in_block);
        dos::intr(0xF0, r);
        break;
      }
    }
    return 0;
  }

 private:
  dos::EntrySlot slot;
};
DOS_PROGRAM(Faulty, faulty_program)

// Runs a faulty child and goes on.
class Survivor {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    dos::resize(start.psp, 0x1000);
    std::memcpy(path, "FAULTY.COM", 11);
    tail[0] = 2;
    tail[1] = ' ';
    tail[2] = psp.tail_char(1);
    tail[3] = '\r';
    dos::exec(dos::far_of(path), dos::far_of(tail), 0, block);
    dos::ReturnCode rc = dos::return_code();
    record(rc.code);
    record(uint16_t(rc.kind));
    return 0;
  }

 private:
  char path[16];
  uint8_t tail[4];
  dos::ExecBlock block;
};
DOS_PROGRAM(Survivor, survivor_program)

TEST_F(Control, FaultsEndTheProcessWithAMessageAndTheParentGoesOn) {
  install(faulty_program, "FAULTY.COM");
  install(survivor_program, "SURVIVOR.COM");
  struct Case {
    const char* tail;
    const char* message;
  } cases[] = {
      {" G", "byte 90h is not an instruction"},
      {" L", "endless loop"},
      {" F", "outside DOS memory"},
      {" R", "nested too deeply"},
      {" S", "no longer exists"},
  };
  for (const Case& c : cases) {
    diagnostics.clear();
    log.values.clear();
    vm::RunResult r = machine.run("SURVIVOR.COM", c.tail);
    EXPECT_EQ(r.code, 0) << c.tail;
    ASSERT_EQ(log.values.size(), 2u) << c.tail;
    EXPECT_EQ(log.values[0], 0xFF) << c.tail;
    EXPECT_EQ(log.values[1], uint16_t(dos::TerminationKind::critical_error)) << c.tail;
    EXPECT_NE(diagnostics.find(c.message), std::string::npos) << c.tail << ": " << diagnostics;
    EXPECT_NE(diagnostics.find("Z:\\FAULTY.COM"), std::string::npos) << diagnostics;
  }
  // The machine is still sound: every block is back.
  for (const Block& b : walk_chain(machine))
    EXPECT_TRUE(b.owner == 0 || b.owner == machine.root_psp());
}

// An INT 2Eh-style entry: three POP CS:[disp16] store the caller's IP, CS and flags, then a far
// jump reaches the handler, which switches to a stack of its own for a DOS call.
class Popper {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::resize(start.psp, 0x1000);
    block = dos::alloc(0x20).value();
    dos::FarPtr entry_at = dos::make_entry(entry, &Popper::handler, this);
    uint8_t code[20] = {0x2E, 0x8F, 0x06, 0x00, 0x01, 0x2E, 0x8F, 0x06,
                        0x02, 0x01, 0x2E, 0x8F, 0x06, 0x04, 0x01, 0xEA};
    std::memcpy(code + 16, &entry_at, 4);
    dos::copy_to_far(dos::FarPtr{0, block}, code, sizeof code);
    dos::set_vector(0x2E, dos::FarPtr{0, block});
    dos::Regs r{};
    r.flags = 0x0203;
    dos::intr(0x2E, r);
    record(r.ax);
    return 0;
  }

 private:
  static dos::Next handler(void* self, dos::Regs& r) {
    auto* p = static_cast<Popper*>(self);
    dos::FarPtr saved{0x100, p->block};
    uint16_t ip = dos::peek16(saved), cs = dos::peek16(saved + 2);
    record(cs);
    record(dos::peek16(saved + 4));  // the caller's flags
    record(dos::own_segment());
    dos::Regs caller = r;
    r.ss = p->block;
    r.sp = 0x1F0;
    dos::Regs v{};
    v.ah = 0x30;
    dos::intr(0x21, v);
    record(dos::peek16(dos::FarPtr{0x1F0 - 4, p->block}));  // the frame went on the new stack
    r = caller;
    r.ax = 0x1234;
    return dos::Next::jump(dos::FarPtr{ip, cs});
  }
  uint16_t block = 0;
  dos::EntrySlot entry;
};
DOS_PROGRAM(Popper, popper_program)

TEST_F(Control, PopToCodeSegmentStoresTheCallersFrameAndHandlersMaySwitchStacks) {
  install(popper_program, "POPPER.COM");
  ASSERT_EQ(machine.run("POPPER.COM").code, 0) << diagnostics;
  ASSERT_EQ(log.values.size(), 5u);
  uint16_t own = log.values[2];
  EXPECT_EQ(log.values[0], own);  // CS of the INT frame: the program's own segment
  EXPECT_EQ(log.values[1] & 0x0201, 0x0201);
  EXPECT_EQ(log.values[3], own);
  EXPECT_EQ(log.values[4], 0x1234);
}

}  // namespace
}  // namespace vm_test
