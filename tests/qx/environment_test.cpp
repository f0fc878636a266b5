// The environment writer on the live environment of a command interpreter: the block's bytes
// before and after, compared byte for byte, for the parent shell (a secondary interpreter
// running the batch file), the primary shell (-r) and the shared environment that the
// selfbatch launcher names (QX embedded in an image).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dos/api/structures.h"
#include "dos/api/system.h"
#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::error_text;
using qx_test::QxMachine;

using namespace std::string_literals;

// What ENVSET writes and what ENVGET found; made from the block's size in bytes.
struct Scenario {
  bool primary = false;
  std::function<std::string(uint16_t size)> before;
  uint16_t size = 0;
  std::string written;
  std::string after;
};
Scenario* scenario = nullptr;

// The interpreter's own environment: the block its PSP names (the primary's is the root's).
uint16_t interpreter_environment(uint16_t own_psp) {
  const uint16_t shell =
      scenario->primary ? vm::Machine::running()->root_psp() : dos::Psp(own_psp).parent();
  return dos::Psp(shell).environment();
}

uint16_t block_size(uint16_t segment) {
  return uint16_t(dos::Mcb(uint16_t(segment - 1)).paragraphs() * 16);
}

class ENVSET {
 public:
  uint8_t main(const dos::Startup& start) {
    const uint16_t env = interpreter_environment(start.psp);
    scenario->size = block_size(env);
    std::string bytes = scenario->before(scenario->size);
    bytes.resize(scenario->size, '\0');
    scenario->written = bytes;
    for (uint16_t i = 0; i < scenario->size; ++i)
      dos::poke8(dos::FarPtr{i, env}, uint8_t(bytes[i]));
    return 0;
  }
};
DOS_PROGRAM(ENVSET, envset_program)

class ENVGET {
 public:
  uint8_t main(const dos::Startup& start) {
    const uint16_t env = interpreter_environment(start.psp);
    scenario->after.clear();
    for (uint16_t i = 0; i < block_size(env); ++i)
      scenario->after += char(dos::peek8(dos::FarPtr{i, env}));
    return 0;
  }
};
DOS_PROGRAM(ENVGET, envget_program)

const std::string trailer =
    "\x01\x00"s
    "C:\\GO.COM\0"s;

struct Case {
  const char* name;
  std::function<std::string(uint16_t)> before;
  const char* switches;  // QX's line
  std::function<std::string(uint16_t)> after;
  std::string shown;  // what the batch file printed
};

std::string fill(std::string s, uint16_t size) {
  s.resize(size, '\0');
  return s;
}

// A variable V=aaa... long enough that E (the end of what is in use) plus room lands where
// asked: E + free = size.
std::string padded(uint16_t size, uint16_t free, const std::string& rest_with_trailer) {
  const size_t fixed = 2 + 1 + rest_with_trailer.size();  // "V=", its NUL, the rest
  return "V="s + std::string(size - free - fixed, 'a') + "\0"s + rest_with_trailer;
}

const Case cases[] = {
    {"replace moves the trailer", [](uint16_t) { return "A=1\0FOO=OLD\0B=2\0\0"s + trailer; },
     "-nFOO -e CALC 1", [](uint16_t n) { return fill("A=1\0B=2\0FOO=1\0\0"s + trailer, n); },
     "[1]\r\n"},
    {"append without a trailer", [](uint16_t) { return "A=1\0\0"s; }, "-nNEW -sxyz CALC 0",
     [](uint16_t n) { return fill("A=1\0NEW=xyz\0\0"s, n); }, "[xyz]\r\n"},
    {"an empty value deletes", [](uint16_t) { return "A=1\0FOO=OLD\0B=2\0\0"s + trailer; },
     "-nFOO STRUPR", [](uint16_t n) { return fill("A=1\0B=2\0\0"s + trailer, n); }, "[]\r\n"},
    {"deleting what is not there", [](uint16_t) { return "A=1\0\0"s + trailer; }, "-nFOO STRUPR",
     [](uint16_t n) { return fill("A=1\0\0"s + trailer, n); }, "[]\r\n"},
    {"lower case is another name", [](uint16_t) { return "foo=1\0\0"s; }, "-nfoo -e CALC 2",
     [](uint16_t n) { return fill("foo=1\0FOO=2\0\0"s, n); }, "[2]\r\n"},
    {"-w keeps the case", [](uint16_t) { return "foo=1\0\0"s; }, "-w -nfoo -e CALC 2",
     [](uint16_t n) { return fill("foo=2\0\0"s, n); }, "[]\r\n"},
    {"exactly full", [](uint16_t n) { return padded(n, 7, "\0"s + trailer); }, "-nFOO -e CALC 1",
     [](uint16_t n) { return fill(padded(n, 7, "\0"s + trailer), n); },
     error_text(Message::environment_full) + "[]\r\n"},
    {"one byte more", [](uint16_t n) { return padded(n, 8, "\0"s + trailer); }, "-nFOO -e CALC 1",
     [](uint16_t n) {
       std::string s = padded(n, 8, "\0"s + trailer);
       s.insert(s.size() - trailer.size() - 1, "FOO=1\0"s);
       return fill(s, n);
     },
     "[1]\r\n"},
    {"full after the delete",
     [](uint16_t n) { return "FOO=OLD\0"s + padded(uint16_t(n - 8), 7, "\0"s + trailer); },
     "-nFOO -s0123456789ABC CALC 0",
     [](uint16_t n) { return fill(padded(uint16_t(n - 8), 7, "\0"s + trailer), n); },
     error_text(Message::environment_full) + "[]\r\n"},
};

enum class Target { parent, primary, launcher };

class Environment : public ::testing::TestWithParam<Target> {
 protected:
  Environment() {
    m.machine.install_program(envset_program, "ENVSET.COM");
    m.machine.install_program(envget_program, "ENVGET.COM");
  }
  QxMachine m;
};

TEST_P(Environment, BytesBeforeAndAfter) {
  const Target target = GetParam();
  const bool primary = target != Target::parent;  // the launcher shares the root's block
  for (const Case& c : cases) {
    Scenario s;
    s.primary = primary;
    s.before = c.before;
    scenario = &s;
    const std::vector<std::string> lines = {
        "@echo off", "Z:\\ENVSET.COM",
        std::string(target == Target::launcher  ? "QX "
                    : target == Target::primary ? "Z:\\QX.COM -r "
                                                : "Z:\\QX.COM ") +
            c.switches,
        "Z:\\ENVGET.COM", primary ? "echo." : "echo [%FOO%%NEW%]"};
    qx_test::Run r;
    if (target == Target::launcher) {
      m.write_image("SB.EXE", lines);
      m.output->text.clear();
      m.machine.run_primary("Z:\\COMMAND.COM", " /C SB");
      r.out = m.output->text;
    } else if (primary) {
      m.write_batch("GO.BAT", lines);
      m.output->text.clear();
      m.machine.run_primary("Z:\\COMMAND.COM", " /C Z:\\COMMAND.COM /C GO.BAT");
      r.out = m.output->text;
    } else {
      m.write_batch("GO.BAT", lines);
      r = m.program("Z:\\COMMAND.COM", " /C GO.BAT");
    }
    scenario = nullptr;
    ASSERT_GT(s.size, 0) << c.name << m.diagnostics;
    EXPECT_EQ(s.after, c.after(s.size)) << c.name;
    if (!primary)
      EXPECT_EQ(r.out, c.shown) << c.name;
    else
      EXPECT_TRUE(r.out.ends_with("\r\n")) << c.name;
    EXPECT_EQ(m.diagnostics, "") << c.name;
  }
}

std::string target_name(const ::testing::TestParamInfo<Target>& info) {
  const char* names[] = {"ParentShell", "PrimaryShell", "Launcher"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Targets, Environment,
                         ::testing::Values(Target::parent, Target::primary, Target::launcher),
                         target_name);

// Changes a batch file makes to the primary interpreter, undone by UNDO: its environment
// field cleared (the walk must find the block itself), or INT 2Eh moved to C000h with a PSP
// there that names the secondary's environment (the search is skipped and that PSP answers).
struct PrimaryChange {
  const char* what;
  uint16_t saved_environment = 0;
  dos::FarPtr saved_int2e{};
  uint16_t decoy = 0;
  std::string decoy_bytes;
};
PrimaryChange* change = nullptr;

class CHANGE {
 public:
  uint8_t main(const dos::Startup& start) {
    const dos::Psp primary(vm::Machine::running()->root_psp());
    change->saved_environment = primary.environment();
    change->saved_int2e = dos::get_vector(0x2E);
    if (std::string_view(change->what) == "no field") {
      primary.set_environment(0);
    } else {
      change->decoy = dos::Psp(dos::Psp(start.psp).parent()).environment();
      dos::set_vector(0x2E, dos::FarPtr{0, 0xC000});
      dos::poke16(dos::FarPtr{0x2C, 0xC000}, change->decoy);
    }
    return 0;
  }
};
DOS_PROGRAM(CHANGE, change_program)

class UNDO {
 public:
  uint8_t main(const dos::Startup&) {
    dos::Psp(vm::Machine::running()->root_psp()).set_environment(change->saved_environment);
    dos::set_vector(0x2E, change->saved_int2e);
    for (uint16_t i = 0; change->decoy != 0 && i < block_size(change->decoy); ++i)
      change->decoy_bytes += char(dos::peek8(dos::FarPtr{i, change->decoy}));
    return 0;
  }
};
DOS_PROGRAM(UNDO, undo_program)

TEST(PrimaryShell, WalkWithoutEnvironmentFieldAndTheInt2eFallback) {
  const std::pair<const char*, std::string> cases[] = {{"no field", "[6]\r\n"},
                                                       {"int 2Eh in ROM", "[]\r\n"}};
  for (const auto& [what, shown] : cases) {
    QxMachine m;
    m.machine.install_program(change_program, "CHANGE.COM");
    m.machine.install_program(undo_program, "UNDO.COM");
    PrimaryChange c{what};
    change = &c;
    m.write_batch("SUB.BAT",
                  {"@echo off", "Z:\\CHANGE.COM", "Z:\\QX.COM -r -nFOO -e CALC 6", "Z:\\UNDO.COM"});
    m.write_batch("GO.BAT", {"@echo off", "Z:\\COMMAND.COM /C SUB.BAT", "echo [%FOO%]"});
    m.output->text.clear();
    m.machine.run_primary("Z:\\COMMAND.COM", " /C GO.BAT");
    change = nullptr;
    EXPECT_EQ(m.output->text, shown) << what;
    EXPECT_EQ(c.decoy_bytes.find("\0FOO=6\0\0"s) != std::string::npos, c.decoy != 0) << what;
    EXPECT_EQ(m.diagnostics, "") << what;
  }
}

// GETENVSIZE, GETENVFREE and DSPENVSEGMENT on the root's environment (QX's parent here): a
// block of 256 bytes whose only string ends at offset 99.
TEST(EnvironmentCommands, SizeFreeAndSegment) {
  vm::Settings settings;
  settings.root_environment_paragraphs = 16;
  settings.environment = {"X=" + std::string(97, 'x')};
  QxMachine m(settings);
  EXPECT_EQ(m.qx(" GETENVSIZE").code, 16);
  EXPECT_EQ(m.qx(" GETENVFREE").code, 9);
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X",
                m.machine.memory().read16(dos::FarPtr{0x2C, m.machine.root_psp()}));
  EXPECT_EQ(m.qx(" DSPENVSEGMENT"), (qx_test::Run{hex, 0}));

  settings.root_environment_paragraphs = 300;
  QxMachine large(settings);
  EXPECT_EQ(large.qx(" GETENVSIZE").code, 254);
  EXPECT_EQ(large.qx(" GETENVFREE").code, 254);
}

}  // namespace
