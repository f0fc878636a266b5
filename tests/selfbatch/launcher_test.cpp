// The launcher in the machine: what an embedded program finds in its program block, the
// forwarding block, the virtual batch file, the command line, the shared environment, nested
// images, the disabled block taken over, empty and long scripts, and the failure paths.
#include <gtest/gtest.h>

#include <algorithm>

#include "selfbatch_machine.h"

namespace selfbatch_test {
namespace {

using selfbatch::image::BuildOptions;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { observations() = Observations{}; }
};

TEST_F(LauncherTest, EmbeddedProgramFindsItsBlockAndTheLauncherService) {
  SelfbatchMachine m;
  m.write_image("SB.EXE", dos_lines("@ECHO OFF\nPROBE A.TXT B 5\nIF ERRORLEVEL 5 ECHO five\n"
                                    "IF ERRORLEVEL 6 ECHO six\nPROBE\nIF ERRORLEVEL 1 ECHO one\n"));
  std::string out = m.run_line("SB");
  EXPECT_EQ(out, "five\r\n");
  ASSERT_EQ(observations().probes.size(), 2u);
  const ProbeRun& p = observations().probes[0];
  EXPECT_EQ(p.tail, " A.TXT B 5");
  EXPECT_EQ(p.tail_count, 10);
  EXPECT_EQ(p.fcb1, "A       TXT");
  EXPECT_EQ(p.fcb2, "B          ");
  EXPECT_EQ(p.run_flags, 0x03);
  EXPECT_EQ(p.gate[0], 0xEA);
  EXPECT_EQ(p.environment, p.service_environment);
  EXPECT_NE(p.environment, 0);
  EXPECT_EQ(p.service_bx, 0xFEFF);
  EXPECT_EQ(p.service_dl, 0);  // EXEC mode
  EXPECT_TRUE(p.cx_refused);
  EXPECT_TRUE(p.resize_refused);
  // The stored image is copied, never changed: the second run starts from the same bytes.
  EXPECT_EQ(p.stored_run_flags, 0x00);
  EXPECT_EQ(p.stored_gate, 0xCD);
  EXPECT_EQ(observations().probes[1].stored_gate, 0xCD);
  EXPECT_EQ(observations().probes[1].tail_count, 0);
  // The forwarding block: marker, a far jump to the launcher, a far jump to DOS.
  EXPECT_EQ(p.int21.off, 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.forwarding), 6), "FENRO!");
  EXPECT_EQ(p.forwarding[6], 0xEA);
  uint16_t launcher = uint16_t(p.gate[3] | p.gate[4] << 8);
  EXPECT_EQ(uint16_t(p.forwarding[9] | p.forwarding[10] << 8), launcher);
  EXPECT_EQ(p.forwarding[0x0B], 0xEA);
  EXPECT_EQ(m.last.code, 0);
  // Afterwards INT 21h is DOS's again.
  EXPECT_NE(m.machine.get_vector(0x21).seg, p.int21.seg);
}

TEST_F(LauncherTest, TheSameEmbeddedImageRunsOnItsOwn) {
  SelfbatchMachine m;
  m.run_program("Z:\\PROBE.COM", " 3");
  EXPECT_EQ(m.last.code, 3);
  ASSERT_EQ(observations().probes.size(), 1u);
  EXPECT_EQ(observations().probes[0].run_flags, 0x00);
  EXPECT_EQ(observations().probes[0].gate[0], 0xCD);
}

TEST_F(LauncherTest, ScriptSetsReachTheBatchFileThatStartedIt) {
  for (uint8_t mode : {0, 1}) {
    SelfbatchMachine m;
    BuildOptions o;
    o.mode = mode;
    m.write_image("SB.EXE",
                  dos_lines("@ECHO OFF\nSET SBVAR=from-script\nQX -nQXVAR STRUPR shout\n"
                            "ECHO in script %QXVAR%\n"),
                  o);
    m.folder.write("RUN.BAT", dos_lines("@ECHO OFF\nSB\nECHO seen=%SBVAR% %QXVAR%\n"));
    EXPECT_EQ(m.run_line("RUN.BAT"), "in script SHOUT\r\nseen=from-script SHOUT\r\n") << int(mode);
  }
}

TEST_F(LauncherTest, VirtualBatchFileAnswersOpensSeeksAndReads) {
  SelfbatchMachine m;
  std::string script = dos_lines("@ECHO OFF\nREADER\nSET AFTER=%PATH%\n");
  m.write_image("SB.EXE", script);
  m.run_line("SB");
  ASSERT_EQ(observations().readers.size(), 1u);
  const ReaderRun& r = observations().readers[0];
  EXPECT_TRUE(r.second_search_answered);
  EXPECT_TRUE(r.lower_case_refused);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.device_info, 0);
  EXPECT_EQ(r.length, script.size());
  EXPECT_EQ(r.first_bytes, script.substr(0, 100));
  EXPECT_EQ(r.current_after_read, std::min<size_t>(100, script.size()));
  // A line read at the end returns nothing and gives the interpreter its own environment back.
  EXPECT_EQ(r.read_at_end, 0);
  EXPECT_NE(r.environment_before, r.environment_after);
  EXPECT_EQ(r.read_far_beyond, 0);
  EXPECT_EQ(r.read_last_16, 16);
}

TEST_F(LauncherTest, CommandLineCarriesTheVirtualNameAndTheTail) {
  struct Case {
    uint8_t flags;
    char switch_char;
    const char* image;
    const char* tail;
    const char* command_line;
  } cases[] = {
      {0x91, '/', "SB.EXE", "", "[\x10/C FENROTMP.BAT \r]"},
      {0x91, '-', "SB.EXE", " X", "[\x12-C FENROTMP.BAT  X\r]"},
      {0x95, '/', "UTIL\\PROG.EXE", " A B", "[\x18/C C:\\UTIL\\PROG.BAT  A B\r]"},
  };
  for (const Case& c : cases) {
    observations() = Observations{};
    vm::Settings s;
    s.switch_char = c.switch_char;
    SelfbatchMachine m(s);
    BuildOptions o;
    o.flags = c.flags;
    std::string host_path = c.image;
    std::replace(host_path.begin(), host_path.end(), '\\', '/');
    m.write_image(host_path, dos_lines("@ECHO OFF\nECHO ran %1 %2\n"), o);
    m.run_program("Z:\\SPY.COM", " ON");
    observations().spy_recording = true;
    std::string out = m.run_program(std::string("C:\\") + c.image, c.tail);
    observations().spy_recording = false;
    std::string exec;
    for (const auto& call : observations().spy_calls)
      if (call.starts_with("exec ")) exec = call;
    EXPECT_EQ(exec, std::string("exec Z:\\COMMAND.COM ") + c.command_line) << c.image;
    EXPECT_NE(out.find("ran"), std::string::npos) << out;
  }
}

TEST_F(LauncherTest, CommandSearchIsAnsweredOnlyForTableNames) {
  struct Case {
    uint8_t flags;
    const char* name;
    bool answered;
    const char* found;
  } cases[] = {
      {0x91, "gosub.*", true, "GOSUB.COM"}, {0x91, "GOSUB.BAT", true, "GOSUB.COM"},
      {0x91, "GOSUBX.*", false, ""},        {0x91, "C:\\GOSUB.*", false, ""},
      {0x90, "GOSUB.*", false, ""},         {0x90, "probe.com", true, "PROBE.COM"},
  };
  for (const Case& c : cases) {
    observations() = Observations{};
    SelfbatchMachine m;
    BuildOptions o;
    o.flags = c.flags;
    m.write_image("SB.EXE",
                  dos_lines("@ECHO OFF\nFINDER " + std::string(c.name) +
                            "\nECHO after\nEXIT\n:FSUB\nECHO in fsub\nRETURN\n"),
                  o);
    m.run_program("Z:\\SPY.COM", " ON");
    observations().spy_recording = true;
    std::string out = m.run_line("SB");
    ASSERT_EQ(observations().finders.size(), 1u) << c.name << out;
    const FinderRun& f = observations().finders[0];
    EXPECT_EQ(f.answered, c.answered) << c.name;
    if (c.answered) EXPECT_EQ(f.found_name, c.found) << c.name;
    EXPECT_TRUE(f.rest_untouched || !c.answered) << c.name;
    EXPECT_EQ(f.cx_after, 0x17) << c.name;
    bool reached_dos = false;
    for (const auto& call : observations().spy_calls)
      reached_dos = reached_dos || call == "find 0017 " + std::string(c.name);
    if (!std::string(c.name).starts_with("LFN")) EXPECT_EQ(reached_dos, !c.answered) << c.name;
    if (c.answered && c.flags & 1) {
      EXPECT_TRUE(f.exec_ok);
      EXPECT_EQ(out, "in fsub\r\nafter\r\n") << c.name;
    }
  }
}

using LauncherRunTest = LauncherTest;

// A fresh machine runs SB.EXE, built with these option flags around the script PROBE; what
// PROBE saw is in observations().probes.
void run_probe_image(uint8_t flags) {
  observations() = Observations{};
  SelfbatchMachine m;
  BuildOptions o;
  o.flags = flags;
  m.write_image("SB.EXE", dos_lines("@ECHO OFF\nPROBE\n"), o);
  m.run_line("SB");
}

TEST_F(LauncherRunTest, NestedImagesShareTheEnvironmentAndPassTheReturnCode) {
  SelfbatchMachine m;
  m.write_image("INNER.EXE", dos_lines("@ECHO OFF\nECHO inner\nSET INNERVAR=x\nPROBE 7\n"
                                       "IF ERRORLEVEL 7 ECHO inner saw 7\n"));
  m.write_image("OUTER.EXE",
                dos_lines("@ECHO OFF\nECHO outer\nINNER\nIF ERRORLEVEL 7 ECHO outer saw 7\n"
                          "ECHO var=%INNERVAR%\nPROBE\n"));
  EXPECT_EQ(m.run_line("OUTER"), "outer\r\ninner\r\ninner saw 7\r\nouter saw 7\r\nvar=x\r\n");
  ASSERT_EQ(observations().probes.size(), 2u);
  // The inner launcher's block chained to the outer one, which is active again afterwards.
  EXPECT_NE(observations().probes[0].int21.seg, observations().probes[1].int21.seg);
  EXPECT_EQ(observations().probes[0].forwarding[0x0B], 0xEA);
  uint16_t outer_block = observations().probes[1].int21.seg;
  EXPECT_EQ(
      observations().probes[0].forwarding[0x0E] | observations().probes[0].forwarding[0x0F] << 8,
      outer_block);
}

TEST_F(LauncherRunTest, ABlockLeftDisabledBehindAHookIsTakenOverByTheNextRun) {
  SelfbatchMachine m;
  dos::FarPtr dos_vector = m.machine.get_vector(0x21);
  m.write_image("HOOK.EXE", dos_lines("@ECHO OFF\nSPY ON\n"));
  m.write_image("SB.EXE", dos_lines("@ECHO OFF\nPROBE\n"));
  m.run_line("HOOK");
  // SPY stays in front: the launcher's block is disabled and owned by its own control block.
  dos::FarPtr block = observations().spy_previous;
  ASSERT_EQ(block.off, 6);
  vm::Memory& mem = m.machine.memory();
  EXPECT_NE(m.machine.get_vector(0x21), block);
  EXPECT_EQ(mem.read8(dos::FarPtr{6, block.seg}), 0xEB);
  EXPECT_EQ(mem.read8(dos::FarPtr{7, block.seg}), 0x03);
  EXPECT_EQ(mem.read16(dos::FarPtr{1, uint16_t(block.seg - 1)}), block.seg - 1);
  EXPECT_EQ(mem.read_far(dos::FarPtr{0x0C, block.seg}), dos_vector);
  // SPY leaves; the next launcher finds the disabled block at the vector and takes it over.
  m.run_program("Z:\\SPY.COM", " OFF");
  EXPECT_EQ(m.machine.get_vector(0x21), block);
  m.run_line("SB");
  ASSERT_EQ(observations().probes.size(), 1u);
  EXPECT_EQ(observations().probes[0].int21, block);
  EXPECT_EQ(observations().probes[0].forwarding[6], 0xEA);
  // Removed in the ordinary way: INT 21h is DOS's again and DOS released the block.
  EXPECT_EQ(m.machine.get_vector(0x21), dos_vector);
  EXPECT_EQ(mem.read16(dos::FarPtr{1, uint16_t(block.seg - 1)}), 0);
}

TEST_F(LauncherRunTest, EmptyScriptAndScriptEndedByCtrlZ) {
  SelfbatchMachine m;
  m.write_image("EMPTY.EXE", "");
  m.write_image("CUT.EXE", dos_lines("@ECHO OFF\nSET A=1\n\x1aSET B=2\n"));
  m.folder.write(
      "RUN.BAT",
      dos_lines("@ECHO OFF\nEMPTY\nECHO empty %ERRORLEVEL%done\nCUT\nECHO A=%A% B=%B%\n"));
  EXPECT_EQ(m.run_line("RUN.BAT"), "empty done\r\nA=1 B=\r\n");
  EXPECT_EQ(m.last.code, 0);
}

TEST_F(LauncherRunTest, ScriptLongerThanOneSegment) {
  std::string padding;
  while (padding.size() < 70000) padding += "REM " + std::string(116, 'x') + "\n";
  for (bool scramble : {true, false}) {
    SelfbatchMachine m;
    m.folder.write("IN.TXT", "some text to scramble\r\n");
    BuildOptions o;
    o.scramble = scramble;
    m.write_image("LONG.EXE",
                  dos_lines("@ECHO OFF\nGOSUB FAR\nECHO back\nTKT IN.TXT OUT.TXT KEY > NUL\n"
                            "IF NOT ERRORLEVEL 1 ECHO tkt ok\nJMP END\n" +
                            padding + ":FAR\nECHO far away\nRETURN\n:END\nECHO end\n"),
                  o);
    EXPECT_EQ(m.run_line("LONG"), "far away\r\nback\r\ntkt ok\r\nend\r\n") << scramble;
    EXPECT_TRUE(m.folder.exists("OUT.TXT"));
  }
}

TEST_F(LauncherRunTest, CtrlCIgnoredMeansTheInterpretersInt23RequestIsSwallowed) {
  for (uint8_t flags : {0x91, 0x81}) {
    run_probe_image(flags);
    ASSERT_EQ(observations().probes.size(), 1u);
    const ProbeRun& p = observations().probes[0];
    uint16_t launcher = uint16_t(p.gate[3] | p.gate[4] << 8);
    EXPECT_EQ(p.int23.seg == launcher && p.int23_byte == 0xCF, flags == 0x91) << int(flags);
  }
}

TEST_F(LauncherRunTest, OwnEnvironmentIsReleasedUnlessFlag40hKeepsIt) {
  for (uint8_t flags : {0x91, 0xD1}) {
    run_probe_image(flags);
    ASSERT_EQ(observations().probes.size(), 1u);
    const ProbeRun& p = observations().probes[0];
    // Released, the block has gone to whoever asked for memory next (the forwarding block).
    EXPECT_EQ(p.launcher_environment == "COMSPEC=", (flags & 0x40) != 0) << int(flags);
  }
}

TEST_F(LauncherRunTest, SharedEnvironmentIsTheRootsOrUnderWindowsTheParents) {
  for (bool windows : {false, true}) {
    SelfbatchMachine m(settings_for({5, 0}, windows));
    m.write_image("SB.EXE", dos_lines("@ECHO OFF\nSET SBVAR=from-script\n"));
    m.folder.write("RUN.BAT", dos_lines("@ECHO OFF\nCOMMAND /C SB\nECHO seen=%SBVAR%\n"));
    EXPECT_EQ(m.run_line("RUN.BAT"), windows ? "seen=\r\n" : "seen=from-script\r\n") << windows;
  }
}

TEST_F(LauncherRunTest, RootWithoutEnvironmentWordHasItInTheBlockBehindItsPsp) {
  SelfbatchMachine m;
  m.write_image("SB.EXE", dos_lines("@ECHO OFF\nECHO ran\nSET SBVAR=x\n"));
  m.output->text.clear();
  m.machine.run_primary("Z:\\ROOTZERO.COM", " BLOCK");
  EXPECT_EQ(m.output->text, "ran\r\n");
  EXPECT_NE(observations().root_environment.find(std::string("SBVAR=x\0", 8)), std::string::npos);
  // Without such a block the launcher takes its parent's environment, which here is none.
  m.output->text.clear();
  m.machine.run_primary("Z:\\ROOTZERO.COM");
  EXPECT_EQ(m.output->text, "\r\nCannot found \"COMSPEC\"\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

// With less than a segment of memory left for it, an embedded program is refused as DOS refuses
// a program that does not fit, and the script goes on; with enough it runs. HOG leaves the
// given paragraphs free for COMMAND /C SB, of which the interpreter and the launcher take about
// 2100h.
TEST_F(LauncherRunTest, AProgramBlockSmallerThanASegmentIsRefused) {
  const struct {
    const char* left;
    const char* out;
    size_t probes;
  } cases[] = {
      {"4000", "after\r\n", 1},
      {"2800", "Insufficient memory\r\nafter\r\n", 0},
  };
  for (const auto& c : cases) {
    observations() = Observations{};
    SelfbatchMachine m;
    m.write_image("SB.EXE", dos_lines("@ECHO OFF\nPROBE\nECHO after\n"));
    EXPECT_EQ(m.run_program("Z:\\HOG.COM", std::string(" ") + c.left), c.out) << c.left;
    EXPECT_EQ(observations().probes.size(), c.probes) << c.left;
    EXPECT_EQ(m.diagnostics, "") << c.left;
  }
}

TEST_F(LauncherRunTest, FailuresGiveTheirMessagesAndTheMachineGoesOn) {
  struct Case {
    std::vector<std::string> environment;
    uint8_t mode;
    bool from_root;  // started without an interpreter around it
    FakeMode fake;
    std::string message;
    int code;
  } cases[] = {
      {{"PATH=Z:\\"}, 0, false, FakeMode::plain, "\r\nCannot found \"COMSPEC\"\r\n", -1},
      {{"comspec=Z:\\COMMAND.COM", "PATH=Z:\\"},
       0,
       false,
       FakeMode::plain,
       "\r\nCannot found \"COMSPEC\"\r\n",
       -1},
      {{"COMSPEC=Z:\\NOSUCH.COM"},
       0,
       false,
       FakeMode::plain,
       "\r\nCannot execute COMMAND.COM\r\n",
       -1},
      {{"COMSPEC=Z:\\COMMAND.COM"}, 1, true, FakeMode::plain, "\r\nError in INT 2E\r\n", -1},
      {{"COMSPEC=Z:\\FAKE.COM"},
       0,
       false,
       FakeMode::plain,
       "\r\nCannot Found : 33F6803C00\r\nPlease reboot a machine",
       0xFF},
      {{"COMSPEC=Z:\\FAKE.COM"},
       0,
       false,
       FakeMode::own_copy,
       "\r\nCannot Found : 33F6803C00\r\nPlease reboot a machine",
       0xFF},
      {{"COMSPEC=Z:\\FAKE.COM"},
       0,
       false,
       FakeMode::decoys,
       "\r\nCannot Found : 001FB80042\r\nPlease reboot a machine",
       0xFF},
  };
  for (const Case& c : cases) {
    observations() = Observations{};
    observations().fake_mode = c.fake;
    vm::Settings s;
    s.environment = c.environment;
    SelfbatchMachine m(s);
    BuildOptions o;
    o.mode = c.mode;
    m.write_image("SB.EXE", dos_lines("ECHO script ran\n"), o);
    std::string out = c.from_root ? m.run_program("C:\\SB.EXE") : m.run_line("SB");
    EXPECT_EQ(out, c.message) << c.message;
    if (c.code >= 0) EXPECT_EQ(m.last.code, c.code) << c.message;
    EXPECT_FALSE(observations().fake_returned);
    EXPECT_EQ(m.run_line("ECHO still here"), "still here\r\n");
    EXPECT_EQ(m.diagnostics, "");
  }
}

TEST(LauncherShutdown, VectorsArePutBackInBothModes) {
  for (uint8_t mode : {0, 1}) {
    observations() = Observations{};
    SelfbatchMachine m;
    BuildOptions o;
    o.mode = mode;
    m.write_image("SB.EXE", dos_lines("@ECHO OFF\nECHO in script\n"), o);
    // PROBE.COM from the system drive, an ordinary program here, notes the vectors.
    m.folder.write("RUN.BAT", dos_lines("@ECHO OFF\nZ:PROBE\nSB\nZ:PROBE\n"));
    EXPECT_EQ(m.run_line("RUN.BAT"), "in script\r\n") << int(mode);
    ASSERT_EQ(observations().probes.size(), 2u);
    EXPECT_EQ(observations().probes[1].int23, observations().probes[0].int23) << int(mode);
    EXPECT_EQ(observations().probes[1].int21, observations().probes[0].int21) << int(mode);
  }
}

}  // namespace
}  // namespace selfbatch_test
