// What programs that work on the interpreter rely on, seen from outside: a program that hooks
// INT 21h runs COMMAND /C with a batch file, watches the calls the interpreter makes, and at
// the batch file's search finds the interpreter's variables by the code-pattern rules; a
// program run by the batch file then changes them, and the batch file shows the effect.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dos/api/files.h"
#include "dos/api/memory.h"
#include "dos/api/platform.h"
#include "dos/api/process.h"
#include "dos/api/program.h"
#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "search_rules.h"
#include "shell_machine.h"

namespace {

using search_rules::Far;

// What the test programs observe and share (host code in a test: one run at a time).
struct Observations {
  std::vector<std::string> calls;
  std::optional<search_rules::LauncherFinds> finds;
  int pending_return_code = -1;
  uint16_t new_environment = 0;
  uint32_t jump_position = 0;
  std::string batch_name;
  std::optional<Far> utility_level;
  uint16_t old_environment = 0;
  std::optional<search_rules::Int2eFinds> int2e;
  uint16_t left_batch_block = 0xFFFF;
};
thread_local Observations* seen = nullptr;

search_rules::Memory machine_memory() {
  vm::Machine* m = vm::Machine::running();
  return search_rules::Memory([m](uint32_t a) {
    return m->memory().read8(dos::FarPtr{uint16_t(a & 0xF), uint16_t(a >> 4)});
  });
}

std::string name_at(dos::FarPtr p) {
  std::string s;
  for (uint16_t i = 0; i < 128; ++i) {
    char c = char(dos::peek8(p + i));
    if (!c) break;
    s += c;
  }
  return s;
}

std::string hex(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

// HOOK.COM: INT 21h in front of DOS, then COMMAND.COM with its own tail.
class HOOK {
 public:
  uint8_t main(const dos::Startup& start) {
    parent_ = dos::Psp(start.psp).parent();
    dos::resize(start.psp, 0x1000);  // room for the interpreter
    previous_ = dos::get_vector(0x21);
    dos::set_vector(0x21, dos::make_entry(entry_, &HOOK::on21, this));
    // A block for the environment swap: one variable.
    auto env = dos::alloc(2);
    if (env) {
      const char text[] = "SWAPPED=1\0";
      for (uint16_t i = 0; i < sizeof text; ++i) dos::poke8(dos::FarPtr{i, *env}, uint8_t(text[i]));
      seen->new_environment = *env;
    }
    dos::Psp psp(start.psp);
    for (uint16_t i = 0; i < 128; ++i) tail_[i] = dos::peek8(psp.tail() + i);
    uint8_t code = 99;
    if (psp.tail_length() >= 3 && tail_[2] == '2' && tail_[3] == 'E') {
      code = run_through_int2e();
    } else {
      const char path[] = "Z:\\COMMAND.COM";
      for (size_t i = 0; i < sizeof path; ++i) path_[i] = path[i];
      dos::Status s = dos::exec(dos::far_of(path_), dos::far_of(tail_), 0, block_);
      if (s) code = dos::return_code().code;
    }
    dos::set_vector(0x21, previous_);
    if (seen->old_environment) {
      dos::poke16(dos::FarPtr{seen->finds->environment_word.off, seen->finds->environment_word.seg},
                  seen->old_environment);
    }
    return code;
  }

  // Hands " GO.BAT" to the resident interpreter as the launcher does: its INT 2Eh variables
  // are set so that the batch file runs inside the call, and put back afterwards.
  uint8_t run_through_int2e() {
    auto m = machine_memory();
    auto f = search_rules::launcher_int2e(m);
    if (!f) return 98;
    seen->int2e = f;
    dos::FarPtr frame{f->frame, f->segment}, flags{f->flags, f->segment};
    dos::FarPtr batch{f->batch, f->segment}, stack{f->stack, f->segment};
    uint16_t saved_frame[3];
    for (uint16_t k = 0; k < 3; ++k) saved_frame[k] = dos::peek16(frame + uint16_t(2 * k));
    uint8_t saved_flags = dos::peek8(flags);
    uint16_t saved_batch = dos::peek16(batch), saved_stack = dos::peek16(stack);
    dos::poke8(flags, f->flags_whole ? 0 : uint8_t(saved_flags & ~2));
    dos::poke16(batch, 0);
    dos::poke16(stack, 0xFFF0);
    const char line[] = "\x07 GO.BAT\r";
    for (size_t i = 0; i < sizeof line; ++i) path_[i] = line[i];
    dos::Regs r{};
    dos::FarPtr at = dos::far_of(path_);
    r.ds = at.seg;
    r.si = at.off;
    dos::intr(0x2E, r);
    seen->calls.push_back("int 2Eh returned");
    dos::poke16(stack, saved_stack);
    uint16_t left = dos::peek16(batch);
    dos::poke16(batch, saved_batch);
    if (left) dos::free(left);
    dos::poke8(flags, saved_flags);
    for (uint16_t k = 0; k < 3; ++k) dos::poke16(frame + uint16_t(2 * k), saved_frame[k]);
    seen->left_batch_block = left;
    return 0;
  }

 private:
  static dos::Next on21(void* self, dos::Regs& r) {
    HOOK& h = *static_cast<HOOK*>(self);
    Observations& o = *seen;
    dos::FarPtr name{r.dx, r.ds};
    switch (r.ah) {
      case 0x4E: {
        std::string n = name_at(name);
        o.calls.push_back("find " + hex(r.cx) + " " + n);
        if (!o.finds && n.ends_with(".BAT")) {
          uint16_t caller_cs = dos::peek16(dos::FarPtr{uint16_t(r.sp + 2), r.ss});
          o.finds = search_rules::launcher_first_search(machine_memory(), dos::version().ax,
                                                        {caller_cs, r.ds, r.ss}, h.parent_);
        }
        break;
      }
      case 0x3D:
        o.calls.push_back("open " + name_at(name));
        break;
      case 0x3E:
        o.calls.push_back("close");
        break;
      case 0x3F: {
        o.calls.push_back("read " + hex(r.cx));
        // A return code waiting for the interpreter goes in at its next line read.
        if (r.cx == 0x20 && o.pending_return_code >= 0 && o.finds) {
          dos::poke16(dos::FarPtr{o.finds->return_code_word.off, o.finds->return_code_word.seg},
                      uint16_t(o.pending_return_code));
          o.pending_return_code = -1;
        }
      } break;
      case 0x42:
        o.calls.push_back("seek " + hex(r.ax) + " " + hex(r.cx) + ":" + hex(r.dx));
        break;
      case 0x44:
        if (r.al == 0) o.calls.push_back("ioctl");
        break;
      case 0x4B:
        o.calls.push_back("exec " + hex(r.ax) + " " + name_at(name));
        break;
      default:
        break;
    }
    return dos::Next::jump(h.previous_);
  }

  dos::EntrySlot entry_{};
  dos::FarPtr previous_{};
  uint16_t parent_ = 0;
  char path_[20]{};
  uint8_t tail_[128]{};
  dos::ExecBlock block_{};
};
DOS_PROGRAM(HOOK, hook_program)

// PROBE.COM, run by the batch file: does what its first argument says to the interpreter
// that runs it (its parent).
class PROBE {
 public:
  uint8_t main(const dos::Startup& start) {
    Observations& o = *seen;
    dos::Psp psp(start.psp);
    std::string tail;
    for (uint8_t i = 0; i < psp.tail_length(); ++i) tail += char(psp.tail_char(i));
    auto m = machine_memory();
    o.utility_level = search_rules::utility_errorlevel(m, dos::version().ax, psp.parent());
    if (!o.finds) return 1;
    if (tail.find("rc") != std::string::npos) o.pending_return_code = 7;
    if (tail.find("pos") != std::string::npos) {
      uint16_t seg = m.w(o.finds->batch_segment_variable.seg, o.finds->batch_segment_variable.off);
      dos::poke32(dos::FarPtr{o.finds->batch_position_offset, seg}, o.jump_position);
    }
    if (tail.find("env") != std::string::npos) {
      o.old_environment = m.w(o.finds->environment_word.seg, o.finds->environment_word.off);
      dos::poke16(dos::FarPtr{o.finds->environment_word.off, o.finds->environment_word.seg},
                  o.new_environment);
    }
    if (tail.find("name") != std::string::npos) {
      if (auto b = search_rules::batch_block(m, dos::first_mcb())) {
        std::string block;
        for (uint16_t i = 0; i < 128; ++i) block += char(m.b(*b, i));
        size_t dot = block.find(".BAT");
        size_t colon = block.rfind(':', dot);
        if (dot != std::string::npos && colon != std::string::npos)
          o.batch_name = block.substr(colon - 1, dot + 4 - (colon - 1));
      }
    }
    return 0;
  }
};
DOS_PROGRAM(PROBE, probe_program)

const char* const script =
    "@echo off\r\n"      // 0
    "PROBE name rc\r\n"  // 11
    "if errorlevel 7 echo seven\r\n"
    "if errorlevel 8 echo eight\r\n"
    "PROBE pos\r\n"
    "echo skipped\r\n"
    "echo jumped\r\n"
    "PROBE env\r\n"
    "set\r\n";

struct VersionCase {
  const char* name;
  vm::DosVersion version;
};

class Contract : public ::testing::TestWithParam<VersionCase> {};

// Runs the script with HOOK (in exec or INT 2Eh mode) and checks what the batch file showed
// and the calls it made.
void check_contract(vm::DosVersion version, bool primary) {
  shell_test::ShellMachine m(version);
  m.machine.install_program(hook_program, "HOOK.COM");
  m.machine.install_program(probe_program, "PROBE.COM");
  m.folder.write("GO.BAT", script);
  Observations o;
  std::string text(script);
  o.jump_position = uint32_t(text.find("echo jumped"));
  seen = &o;
  std::string out =
      primary ? m.run_primary(" /C HOOK 2E") : m.run_program("Z:\\HOOK.COM", " /C GO.BAT");
  seen = nullptr;
  EXPECT_EQ(m.diagnostics, "");
  ASSERT_TRUE(o.finds);
  // The interpreter's own variables, as the rules found them at its search.
  EXPECT_EQ(out, "seven\r\njumped\r\nSWAPPED=1\r\n");
  if (primary) {
    ASSERT_TRUE(o.int2e);
    EXPECT_EQ(o.calls.back(), "int 2Eh returned");  // the batch file ran inside the call
    EXPECT_EQ(o.left_batch_block, 0);
    EXPECT_EQ(o.int2e->flags_whole, version.major >= 5);
  }
  EXPECT_EQ(o.batch_name, "C:\\GO.BAT");
  ASSERT_TRUE(o.utility_level);
  EXPECT_EQ(*o.utility_level, o.finds->return_code_word);

  // The calls of the batch file: each line is a seek, reads of 32 bytes; commands are
  // searched with mask 13h and started with 4B00h.
  bool saw_exec = false, saw_search = false;
  int lines = 0;
  for (size_t i = 0; i < o.calls.size(); ++i) {
    const std::string& c = o.calls[i];
    if (c.starts_with("read ")) {
      EXPECT_EQ(c, "read 0020");
    }
    // Every line: open by name, device information, seek to the batch position, reads.
    if (c == "open C:\\GO.BAT") {
      ++lines;
      ASSERT_LT(i + 3, o.calls.size());
      EXPECT_EQ(o.calls[i + 1], "ioctl");
      EXPECT_TRUE(o.calls[i + 2].starts_with("seek 4200 ")) << o.calls[i + 2];
      EXPECT_EQ(o.calls[i + 3], "read 0020");
    }
    if (c == "find 0013 PROBE.COM") saw_search = true;
    if (c == "exec 4B00 Z:\\PROBE.COM") saw_exec = true;  // found along PATH
  }
  EXPECT_TRUE(saw_search);
  EXPECT_TRUE(saw_exec);
  EXPECT_EQ(lines, 9);  // eight lines run (one skipped) and the read that finds the end
}

TEST_P(Contract, SecondaryInterpreterIsFoundAndObeys) {
  check_contract(GetParam().version, false);
}

TEST_P(Contract, PrimaryThroughInt2eIsFoundAndObeys) {
  check_contract(GetParam().version, true);
}

// The launcher may itself be started from a batch file of the primary interpreter: that
// batch file goes on after the INT 2Eh call.
TEST(ContractInt2e, BatchFileThatStartedTheCallerGoesOn) {
  shell_test::ShellMachine m;
  m.machine.install_program(hook_program, "HOOK.COM");
  m.machine.install_program(probe_program, "PROBE.COM");
  m.folder.write("GO.BAT", script);
  m.folder.write("OUTER.BAT", "@echo off\r\nHOOK 2E\r\necho outer goes on %1\r\n");
  Observations o;
  o.jump_position = uint32_t(std::string(script).find("echo jumped"));
  seen = &o;
  std::string out = m.run_primary(" /C OUTER.BAT x");
  seen = nullptr;
  EXPECT_EQ(out, "seven\r\njumped\r\nSWAPPED=1\r\nouter goes on x\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Versions, Contract,
                         ::testing::Values(VersionCase{"v3_30", {3, 30}},
                                           VersionCase{"v3_22", {3, 22}},
                                           VersionCase{"v5_00", {5, 0}},
                                           VersionCase{"v6_22", {6, 22}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
