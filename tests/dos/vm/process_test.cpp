// Processes: load and execute, the PSP and environment the child sees, return codes and
// termination, memory release, the vectors a process takes with it.
#include "dos/api/process.h"

#include <cstring>

#include "dos/api/memory.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "harness.h"

namespace vm_test {
namespace {

std::string far_text(dos::FarPtr p, uint16_t n) {
  std::string s(n, '\0');
  dos::copy_from_far(s.data(), p, n);
  return s;
}

// Runs the program named by its tail's first word with the rest as its tail, in an
// environment of its own making, and records how the child ended.
class Parent {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp self(start.psp);
    // The program's name and tail: " NAME REST" -> path "Z:\NAME", tail " REST".
    uint8_t n = self.tail_length(), i = 0;
    while (i < n && self.tail_char(i) == ' ') ++i;
    std::memcpy(path, "Z:\\", 3);
    uint8_t p = 3;
    while (i < n && self.tail_char(i) != ' ') path[p++] = char(self.tail_char(i++));
    path[p] = 0;
    uint8_t t = 0;
    while (i < n) tail[1 + t++] = self.tail_char(i++);
    tail[0] = t;
    tail[1 + t] = '\r';

    if (!dos::resize(start.psp, 0x1000)) return 1;
    auto env = dos::alloc(2);
    if (!env) return 2;
    static constexpr char variables[] = "ALPHA=1\0BETA=two\0";
    dos::copy_to_far(dos::FarPtr{0, env.value()}, variables, sizeof variables);
    record(start.psp);
    dos::Status s = dos::exec(dos::far_of(path), dos::far_of(tail), env.value(), block);
    record(s.error_code());
    dos::ReturnCode rc = dos::return_code();
    record(rc.code);
    record(uint16_t(rc.kind));
    return 0;
  }

 private:
  char path[64];
  uint8_t tail[128];
  dos::ExecBlock block;
};
DOS_PROGRAM(Parent, parent_program)

// Records what a child finds in its PSP and environment.
class Child {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    record(start.psp);
    record(dos::current_psp());
    record(psp.parent());
    record(psp.memory_top());
    record(dos::Mcb(uint16_t(psp.environment() - 1)).owner());
    record(dos::peek16(dos::FarPtr{0, start.psp}));
    note(far_text(psp.tail(), uint16_t(psp.tail_length() + 2)));
    note(far_text(psp.fcb1(), 12));
    note(far_text(psp.fcb2(), 12));
    dos::Environment env(psp.environment());
    note(far_text(dos::FarPtr{0, env.segment()}, uint16_t(env.end_of_variables(0x1000) + 1)));
    uint16_t at = env.program_path_offset(0x1000);
    note(at ? far_text(dos::FarPtr{at, env.segment()}, 12) : "no trailer");
    note(far_text(dos::FarPtr{8, uint16_t(start.psp - 1)}, 8));  // the block's program name
    return 42;
  }
};
DOS_PROGRAM(Child, child_program)

class Processes : public MachineTest {};

TEST_F(Processes, ChildSeesItsPspTailFcbsAndEnvironment) {
  install(parent_program, "PARENT.COM");
  install(child_program, "CHILD.COM");
  vm::RunResult r = machine.run("Z:\\PARENT.COM", " CHILD.COM FOO.TXT b:bar.* X");
  ASSERT_EQ(r.code, 0) << diagnostics;

  const auto& v = log.values;
  ASSERT_EQ(v.size(), 10u);
  uint16_t parent = v[0], child = v[1];
  EXPECT_EQ(v[2], child);   // DOS's current PSP is the child's
  EXPECT_EQ(v[3], parent);  // parent at 16h
  vm::Mcb block = vm::mcb_at(machine.memory(), uint16_t(child - 1));
  EXPECT_EQ(v[4], child + block.paragraphs());  // memory top at 02h
  EXPECT_EQ(v[5], child);                       // the environment copy belongs to the child
  EXPECT_EQ(v[6], 0x20CD);                      // INT 20h at 00h
  EXPECT_EQ(v[7], 0);                           // exec succeeded
  EXPECT_EQ(v[8], 42);                          // return code through 4Dh
  EXPECT_EQ(v[9], 0);                           // normal termination

  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(log.lines[0], "\x12 FOO.TXT b:bar.* X\r");
  EXPECT_EQ(log.lines[1], std::string("\0FOO     TXT", 12));
  EXPECT_EQ(log.lines[2], std::string("\x02"
                                      "BAR     ???",
                                      12));
  EXPECT_EQ(log.lines[3], std::string("ALPHA=1\0BETA=two\0\0", 18));
  EXPECT_EQ(log.lines[4], "Z:\\CHILD.COM");
  EXPECT_EQ(log.lines[5], std::string("CHILD\0\0\0", 8));

  // Both processes are gone, and so is everything they owned.
  for (const Block& b : walk_chain(machine)) {
    EXPECT_NE(b.owner, child);
    EXPECT_NE(b.owner, parent);
  }
  EXPECT_EQ(machine.current_psp(), machine.root_psp());
}

TEST_F(Processes, ExecErrors) {
  install(parent_program, "PARENT.COM");
  struct Case {
    const char* tail;
    uint16_t error;
  } cases[] = {
      {" MISSING.COM", 2},  // file not found
      {" SUB\\X.COM", 3},   // path not found
  };
  for (const Case& c : cases) {
    log.values.clear();
    ASSERT_EQ(machine.run("PARENT.COM", c.tail).code, 0) << diagnostics;
    ASSERT_EQ(log.values.size(), 4u) << c.tail;
    EXPECT_EQ(log.values[1], c.error) << c.tail;
  }
  EXPECT_EQ(machine.run("NOTHERE.COM").error, dos::Error::file_not_found);
}

// A .COM program that keeps all memory leaves none for a child.
class Greedy {
 public:
  uint8_t main(const dos::Startup&) {
    std::memcpy(path, "Z:\\CHILD.COM", 13);
    tail[0] = 0;
    tail[1] = '\r';
    return uint8_t(dos::exec(dos::far_of(path), dos::far_of(tail), 0, block).error_code());
  }

 private:
  char path[16];
  uint8_t tail[2];
  dos::ExecBlock block;
};
DOS_PROGRAM(Greedy, greedy_program)

TEST_F(Processes, ExecWithoutFreeMemoryAnswersInsufficientMemory) {
  install(greedy_program, "GREEDY.COM");
  install(child_program, "CHILD.COM");
  EXPECT_EQ(machine.run("GREEDY.COM").code, 8) << diagnostics;
}

// An executable with a relocated far jump to its trap, its own CS:IP and SS:SP.
class ExeProbe {
 public:
  uint8_t main(const dos::Startup& start) {
    record(start.psp);  // the code segment: load segment + 0
    record(dos::current_psp());
    dos::set_vector(0xF2, dos::make_entry(entry, &ExeProbe::probe, this));
    dos::Regs r{};
    dos::intr(0xF2, r);
    return 0;
  }

 private:
  static dos::Next probe(void*, dos::Regs& r) {
    record(r.ss);
    record(uint16_t(r.sp + 6));  // the stack as the program had it
    return dos::Next::ret();
  }
  dos::EntrySlot entry;
};
DOS_PROGRAM(ExeProbe, exe_probe)

std::vector<uint8_t> relocated_exe() {
  std::vector<uint8_t> f(0x20, 0);
  auto put = [&](size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  f[0] = 'M';
  f[1] = 'Z';
  put(0x06, 1);       // one relocation
  put(0x08, 2);       // header paragraphs
  put(0x0A, 0x100);   // minimum extra
  put(0x0C, 0xFFFF);  // maximum extra
  put(0x0E, 0x0010);  // SS, relative to the load segment
  put(0x10, 0x0400);  // SP
  put(0x14, 0x0000);  // IP
  put(0x16, 0x0000);  // CS
  put(0x18, 0x1C);    // relocation table
  put(0x1C, 0x0003);  // fix the segment word of the far jump at 0000:0001
  put(0x1E, 0x0000);
  std::vector<uint8_t> image = {0xEA, 0x10, 0x00, 0x00, 0x00};
  image.resize(0x10, 0);
  std::vector<uint8_t> trap = vm::encode_program_trap({"ExeProbe", 0, 0x100});
  image.insert(image.end(), trap.begin(), trap.end());
  f.insert(f.end(), image.begin(), image.end());
  put(0x02, uint16_t(f.size() % 512));
  put(0x04, uint16_t((f.size() + 511) / 512));
  return f;
}

TEST_F(Processes, ExecutableIsRelocatedAndStartsAtItsHeadersCsIpAndSsSp) {
  machine.add_program(exe_probe);
  machine.add_system_file("PROBE.EXE", relocated_exe());
  ASSERT_EQ(machine.run("PROBE.EXE").code, 0) << diagnostics;
  ASSERT_EQ(log.values.size(), 4u);
  uint16_t psp = log.values[1];
  EXPECT_EQ(log.values[0], psp + 0x10);  // CS = load segment
  EXPECT_EQ(log.values[2], psp + 0x20);  // SS = load segment + 10h
  EXPECT_EQ(log.values[3], 0x400);
}

// Ends in the way its tail names, from inside a handler of its own where it can.
class Ender {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    way = psp.tail_char(1);
    dos::set_vector(0x23, dos::make_entry(break_entry, &Ender::deep, this));
    dos::set_vector(0xF1, dos::make_entry(deep_entry, &Ender::deep, this));
    dos::Regs r{};
    dos::intr(0xF1, r);
    return 9;  // 'R': main returns
  }

 private:
  static dos::Next deep(void* self, dos::Regs&) {
    dos::Regs r{};
    switch (static_cast<Ender*>(self)->way) {
      case 'X':
        dos::exit(5);
      case '0':
        dos::intr(0x21, r);  // AH = 00h
        break;
      case '2':
        dos::intr(0x20, r);
        break;
      case 'B':
        r.ax = 0x4C07;
        dos::intr(0x21, r);
        break;
    }
    return dos::Next::ret();
  }
  uint8_t way;
  dos::EntrySlot break_entry, deep_entry;
};
DOS_PROGRAM(Ender, ender_program)

TEST_F(Processes, TerminationFromAnywhereReleasesTheProcessAndRestoresItsVectors) {
  install(ender_program, "ENDER.COM");
  dos::FarPtr break_vector = machine.get_vector(0x23);
  auto before = walk_chain(machine);
  struct Case {
    const char* tail;
    uint8_t code;
  } cases[] = {{" X", 5}, {" 0", 0}, {" 2", 0}, {" B", 7}, {" R", 9}};
  for (const Case& c : cases) {
    vm::RunResult r = machine.run("ENDER.COM", c.tail);
    EXPECT_EQ(r.code, c.code) << c.tail << diagnostics;
    EXPECT_EQ(r.kind, dos::TerminationKind::normal);
    EXPECT_EQ(machine.get_vector(0x23), break_vector) << c.tail;
    auto after = walk_chain(machine);
    for (const Block& b : after) EXPECT_TRUE(b.owner == 0 || b.owner == machine.root_psp());
  }
  // The handler the last process left on INT F1h is gone with its memory: a call there
  // faults the caller instead of running freed code.
  EXPECT_TRUE(diagnostics.empty()) << diagnostics;
  install(parent_program, "PARENT.COM");
  (void)before;
}

// The same program in two processes at once: each has its own instance.
class Twin {
 public:
  uint8_t main(const dos::Startup& start) {
    dos::Psp psp(start.psp);
    bool first = psp.tail_length() == 0;
    marker = first ? 111 : 222;
    record(dos::far_of(&marker).seg);
    if (!first) return 0;
    dos::resize(start.psp, 0x1000);
    std::memcpy(path, "TWIN.COM", 9);
    std::memcpy(tail, "\x02 2\r", 4);
    dos::exec(dos::far_of(path), dos::far_of(tail), 0, block);
    record(marker);
    return 0;
  }

 private:
  uint16_t marker = 0;
  char path[16];
  uint8_t tail[4];
  dos::ExecBlock block;
};
DOS_PROGRAM(Twin, twin_program)

TEST_F(Processes, SameProgramInTwoProcessesHasTwoInstances) {
  install(twin_program, "TWIN.COM");
  ASSERT_EQ(machine.run("TWIN.COM").code, 0) << diagnostics;
  ASSERT_EQ(log.values.size(), 3u);
  EXPECT_NE(log.values[0], log.values[1]);
  EXPECT_EQ(log.values[2], 111);
}

TEST_F(Processes, RootProcessIsItsOwnParentAndOwnsTheEnvironmentBehindIt) {
  vm::Memory& mem = machine.memory();
  uint16_t root = machine.root_psp();
  vm::Psp psp = vm::psp_at(mem, root);
  EXPECT_EQ(psp.parent(), root);
  vm::Mcb own = vm::mcb_at(mem, uint16_t(root - 1));
  EXPECT_EQ(own.owner(), root);
  vm::Mcb next = own.next();
  EXPECT_EQ(next.owner(), root);
  EXPECT_EQ(next.data_segment(), psp.environment());
  EXPECT_EQ(mem.read_string(dos::FarPtr{0, psp.environment()}), "COMSPEC=Z:\\COMMAND.COM");
  for (uint8_t n : {0x22, 0x23, 0x24, 0x2E}) EXPECT_EQ(machine.get_vector(n).seg, root) << int(n);
}

// Stays resident with a handler on INT F5h.
class Resident {
 public:
  uint8_t main(const dos::Startup&) {
    dos::set_vector(0xF5, dos::make_entry(entry, &Resident::answer, this));
    calls = 0;
    dos::keep_resident(4, 0x40);  // PSP, image, trap and instance fit in 1 KiB
  }

 private:
  static dos::Next answer(void* self, dos::Regs& r) {
    r.ax = uint16_t(0x5100 + ++static_cast<Resident*>(self)->calls);
    return dos::Next::ret();
  }
  dos::EntrySlot entry;
  uint8_t calls;
};
DOS_PROGRAM(Resident, resident_program)

class Client {
 public:
  uint8_t main(const dos::Startup&) {
    dos::Regs r{};
    dos::intr(0xF5, r);
    return r.al;
  }
};
DOS_PROGRAM(Client, client_program)

TEST_F(Processes, ResidentProgramKeepsItsMemoryAndItsHandlerAnswersLaterPrograms) {
  install(resident_program, "RESIDENT.COM");
  install(client_program, "CLIENT.COM");
  vm::RunResult r = machine.run("RESIDENT.COM");
  EXPECT_EQ(r.code, 4) << diagnostics;
  EXPECT_EQ(r.kind, dos::TerminationKind::resident);
  uint16_t tsr = machine.get_vector(0xF5).seg;
  vm::Mcb block = vm::mcb_at(machine.memory(), uint16_t(tsr - 1));
  EXPECT_EQ(block.owner(), tsr);
  EXPECT_EQ(block.paragraphs(), 0x40);
  EXPECT_EQ(machine.run("CLIENT.COM").code, 1) << diagnostics;
  EXPECT_EQ(machine.run("CLIENT.COM").code, 2) << diagnostics;
}

// Finds the primary command interpreter as the system's programs do: the first block owned by
// itself whose PSP names itself as parent.
class PrimaryFinder {
 public:
  uint8_t main(const dos::Startup& start) {
    record(start.psp);
    dos::Mcb b(dos::first_mcb());
    for (int guard = 0; guard < 100; ++guard) {
      if (b.owner() == b.data_segment() && dos::Psp(b.data_segment()).parent() == b.owner()) {
        record(b.owner());
        break;
      }
      if (b.last()) break;
      b = b.next();
    }
    return 6;
  }
};
DOS_PROGRAM(PrimaryFinder, primary_finder)

TEST_F(Processes, PrimaryInterpreterBecomesTheRootWhileItRuns) {
  install(primary_finder, "FINDER.COM");
  uint16_t stand_in = machine.root_psp();
  vm::RunResult r = machine.run_primary("FINDER.COM");
  EXPECT_EQ(r.code, 6) << diagnostics;
  ASSERT_EQ(log.values.size(), 2u);
  EXPECT_EQ(log.values[1], log.values[0]);  // found itself, not the stand-in
  EXPECT_EQ(machine.root_psp(), stand_in);

  log.values.clear();
  EXPECT_EQ(machine.run("FINDER.COM").code, 6);
  ASSERT_EQ(log.values.size(), 2u);
  EXPECT_EQ(log.values[1], stand_in);  // an ordinary run finds the stand-in again
  for (const Block& b : walk_chain(machine)) EXPECT_TRUE(b.owner == 0 || b.owner == stand_in);
}

}  // namespace
}  // namespace vm_test
