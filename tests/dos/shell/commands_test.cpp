// The built-in commands as DOS users know them: COPY on a full disk and with devices, joined and
// wildcard sources, Shift-JIS names and command lines, Abort of a critical error, pipe files,
// messages on standard error, and the long-name find of a DOS without long names.
#include <gtest/gtest.h>

#include "dos/api/platform.h"
#include "dos/api/program.h"
#include "shell_machine.h"

namespace {

using shell_test::ShellMachine;
using shell_test::TempFolder;

// Drive D: on a folder of its own, with the given mount options.
vm::fs::DriveFs& mount_d(ShellMachine& m, const TempFolder& folder,
                         vm::fs::MountOptions options = {}) {
  options.folder = folder.path();
  return test_vm::mount_folder(m.machine, 'D', options);
}

// ---- COPY ----

struct FullDisk {
  const char* name;
  uint64_t quota;
  vm::fs::Fault fault;
  const char* joined;  // what COPY A.TXT+BIG.DAT lists before it gives up
};

class CopyToAFullDisk : public ::testing::TestWithParam<FullDisk> {};

TEST_P(CopyToAFullDisk, SaysSoAndLeavesNoPartialTarget) {
  ShellMachine m;
  TempFolder d;
  vm::fs::MountOptions options;
  if (GetParam().quota) options.quota = GetParam().quota;
  options.fault = GetParam().fault;
  mount_d(m, d, options);
  m.folder.write("BIG.DAT", std::string(6000, 'b'));
  m.folder.write("A.TXT", "first\r\n");
  EXPECT_EQ(m.run_batch("@echo off\r\ncopy BIG.DAT D:\\\r\ncopy A.TXT+BIG.DAT D:\\ALL.TXT\r\n"),
            "Insufficient disk space\r\n        0 file(s) copied\r\n" +
                std::string(GetParam().joined) +
                "Insufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_FALSE(d.exists("BIG.DAT"));
  EXPECT_FALSE(d.exists("ALL.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CopyToAFullDisk,
    ::testing::Values(FullDisk{"quota", 4000, vm::fs::Fault::none, "A.TXT\r\nBIG.DAT\r\n"},
                      FullDisk{"fault", 0, vm::fs::Fault::disk_full, "A.TXT\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Copy, AppendingThatDoesNotFitLeavesTheFirstFileAsItWas) {
  ShellMachine m;
  TempFolder d;
  vm::fs::MountOptions options;
  options.quota = 4000;
  mount_d(m, d, options);
  d.write("A.TXT", "kept\r\n");
  m.folder.write("BIG.DAT", std::string(6000, 'b'));
  std::string out = m.run_batch("@echo off\r\ncopy D:\\A.TXT+BIG.DAT\r\n");
  EXPECT_EQ(out, "D:\\A.TXT\r\nBIG.DAT\r\nInsufficient disk space\r\n        0 file(s) copied\r\n");
  EXPECT_EQ(d.read("A.TXT"), "kept\r\n");
}

TEST(Copy, FromConEndsAtCtrlZ) {
  ShellMachine m;
  m.keys->add("hello\rworld\x1A\r");
  std::string out = m.run_batch("@echo off\r\ncopy con NOTE.TXT\r\necho after\r\n");
  EXPECT_NE(out.find("hello\r\nworld^Z\r\n        1 file(s) copied\r\nafter\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(m.folder.read("NOTE.TXT"), "hello\r\nworld");
}

TEST(Copy, JoinedAndWildcardSourcesAreListedAndJoinedAsText) {
  ShellMachine m;
  m.folder.write("A.TXT", "one\r\n\x1Atail");
  m.folder.write("B.TXT", "two\r\n");
  std::string out = m.run_batch(
      "@echo off\r\ncopy A.TXT+B.TXT AB.OUT\r\ncopy *.TXT ALL.OUT\r\n"
      "copy /b *.TXT BIN.OUT\r\ncopy A.TXT ONE.OUT\r\n");
  EXPECT_EQ(out,
            "A.TXT\r\nB.TXT\r\n        1 file(s) copied\r\n"
            "A.TXT\r\nB.TXT\r\n        1 file(s) copied\r\n"
            "A.TXT\r\nB.TXT\r\n        1 file(s) copied\r\n"
            "        1 file(s) copied\r\n");
  EXPECT_EQ(m.folder.read("AB.OUT"), "one\r\ntwo\r\n\x1A");
  EXPECT_EQ(m.folder.read("ALL.OUT"), "one\r\ntwo\r\n\x1A");
  EXPECT_EQ(m.folder.read("BIN.OUT"), "one\r\n\x1Atailtwo\r\n");
  EXPECT_EQ(m.folder.read("ONE.OUT"), "one\r\n\x1Atail");
}

// ---- DIR ----

// B.TXT 3 bytes, A.DAT 10, C.TXT 1, hidden H.TXT, and SUB\\D.TXT, times in the order C, A, B.
void dir_fixture(ShellMachine& m) {
  m.folder.write("B.TXT", "bbb");
  m.folder.write("A.DAT", "aaaaaaaaaa");
  m.folder.write("C.TXT", "c");
  m.folder.write("H.TXT", "hh");
  m.folder.write("SUB/D.TXT", "dddd");
  auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(m.folder.path() / "C.TXT", now - std::chrono::hours(72));
  std::filesystem::last_write_time(m.folder.path() / "A.DAT", now - std::chrono::hours(48));
  std::filesystem::last_write_time(m.folder.path() / "B.TXT", now - std::chrono::hours(24));
  (void)vm::dos_io(m.machine).drive(2)->set_attributes("H.TXT", dos::attr::hidden);
}

struct DirCase {
  const char* name;
  const char* switches;
  const char* expected;
};

class DirSwitches : public ::testing::TestWithParam<DirCase> {};

TEST_P(DirSwitches, ListAsDosDoes) {
  ShellMachine m;
  dir_fixture(m);
  EXPECT_EQ(m.run_batch(std::string("@echo off\r\ndir ") + GetParam().switches + "\r\n"),
            GetParam().expected);
  EXPECT_EQ(m.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DirSwitches,
    ::testing::Values(DirCase{"unsorted", "/b", "A.DAT\r\nB.TXT\r\nC.TXT\r\nGO.BAT\r\nSUB\r\n"},
                      DirCase{"order_alone_groups_directories_first", "/b /o",
                              "SUB\r\nA.DAT\r\nB.TXT\r\nC.TXT\r\nGO.BAT\r\n"},
                      DirCase{"size_reversed", "/b /o-s /a-d",
                              "GO.BAT\r\nA.DAT\r\nB.TXT\r\nH.TXT\r\nC.TXT\r\n"},
                      DirCase{"extension_then_name", "/b /oen /a-d",
                              "GO.BAT\r\nA.DAT\r\nB.TXT\r\nC.TXT\r\nH.TXT\r\n"},
                      DirCase{"date", "/b /od *.TXT", "C.TXT\r\nB.TXT\r\n"},
                      DirCase{"hidden_only", "/b /ah", "H.TXT\r\n"},
                      DirCase{"directories_only", "/b /ad", "SUB\r\n"},
                      DirCase{"lower_case", "/b /l *.TXT", "b.txt\r\nc.txt\r\n"},
                      DirCase{"subdirectories_bare", "/b /s *.TXT",
                              "C:\\B.TXT\r\nC:\\C.TXT\r\nC:\\SUB\\D.TXT\r\n"},
                      DirCase{"dircmd_cancelled", "/-p /b /-b /b C.TXT", "C.TXT\r\n"},
                      DirCase{"unknown_switch", "/x", "Invalid switch - /X\r\n"},
                      DirCase{"unknown_attribute", "/aq", "Invalid switch - /AQ\r\n"},
                      DirCase{"unknown_order", "/o-z", "Invalid switch - /O-Z\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dir, SubdirectoriesGetTheirOwnTotalsAndAGrandTotal) {
  ShellMachine m;
  dir_fixture(m);
  std::string out = m.run_batch("@echo off\r\ndir /s *.TXT\r\n");
  EXPECT_NE(out.find(" Directory of C:\\\r\n\r\nB        TXT         3 "), std::string::npos)
      << out;
  EXPECT_NE(out.find("        2 file(s)            4 bytes\r\n\r\n Directory of C:\\SUB\r\n\r\n"
                     "D        TXT         4 "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("        1 file(s)            4 bytes\r\n\r\nTotal files listed:\r\n"
                     "        3 file(s)            8 bytes\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" bytes free\r\n"), std::string::npos) << out;
}

// Every listing ends with its count of entries (directories, "." and ".." among them) and the
// bytes of its files.
TEST(Dir, ListingsEndWithTheirTotals) {
  ShellMachine m;
  dir_fixture(m);
  struct Case {
    const char* line;
    const char* totals;
  } cases[] = {
      {"dir *.TXT", "\r\n        2 file(s)            4 bytes\r\n"},
      {"dir /w", "\r\n        5 file(s)           33 bytes\r\n"},
      {"dir SUB", "\r\n        3 file(s)            4 bytes\r\n"},
  };
  for (const Case& c : cases) {
    std::string out = m.run_batch(std::string("@echo off\r\n") + c.line + "\r\n");
    size_t at = out.find(c.totals);
    ASSERT_NE(at, std::string::npos) << c.line << ":\n" << out;
    EXPECT_TRUE(out.substr(at + std::string(c.totals).size()).ends_with(" bytes free\r\n"))
        << c.line << ":\n"
        << out;
  }
}

TEST(Dir, PagedListingsWaitAfterEachScreenful) {
  ShellMachine m;
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    std::string name = "F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".TXT";
    m.folder.write(name, "");
    expected += name + "\r\n";
    if (i == 22) expected += "Press any key to continue . . .\r\n\r\n(continuing C:\\)\r\n";
  }
  m.keys->add(" ");
  EXPECT_EQ(m.run_batch("@echo off\r\ndir /b /p F*.TXT\r\n"), expected);
}

TEST(Dir, DircmdGivesTheDefaults) {
  ShellMachine m;
  dir_fixture(m);
  EXPECT_EQ(m.run_batch("@echo off\r\nset DIRCMD=/b /o-n\r\ndir *.TXT\r\ndir /-b /b /on *.TXT\r\n"),
            "C.TXT\r\nB.TXT\r\nB.TXT\r\nC.TXT\r\n");
}

TEST(Copy, AWildcardTargetNamesOneCopyPerSource) {
  ShellMachine m;
  m.folder.write("A.TXT", "a");
  m.folder.write("B.TXT", "b");
  m.folder.write("SUB/KEEP.ME", "");
  EXPECT_EQ(m.run_batch("@echo off\r\ncopy *.TXT SUB\\*.BAK\r\n"),
            "A.TXT\r\nB.TXT\r\n        2 file(s) copied\r\n");
  EXPECT_EQ(m.folder.read("SUB/A.BAK"), "a");
  EXPECT_EQ(m.folder.read("SUB/B.BAK"), "b");
}

// ---- Shift-JIS ----

// "ポイント": the second byte of "ポ" is 7Ch, the pipe sign. "表" is 95h 5Ch: its second byte is
// the path separator.
const std::string point = "\x83\x7C\x83\x43\x83\x93\x83\x67";
const std::string table = "\x95\x5C";

TEST(ShiftJis, TrailBytesAreNeitherPipesNorSeparatorsNorRedirections) {
  ShellMachine m;
  m.folder.write(table + ".TXT", "data\r\n");
  std::string out = m.run_batch("@echo off\r\necho " + point + "\r\necho " + point + ">" + point +
                                ".TXT\r\ncopy " + table + ".TXT " + table + "2.TXT\r\ndel " +
                                table + ".TXT\r\ntype " + point + ".TXT\r\n");
  EXPECT_EQ(out, point + "\r\n        1 file(s) copied\r\n" + point + "\r\n");
  EXPECT_FALSE(m.folder.exists(table + ".TXT"));
  EXPECT_EQ(m.folder.read(table + "2.TXT"), "data\r\n");
}

TEST(ShiftJis, VariableNamesKeepTheirSecondBytes) {
  ShellMachine m;
  // "ア" is 83h 41h: the second byte is "A"; "ａ" is 82h 81h.
  std::string out = m.run_batch("@echo off\r\nset x\x83\x61=1\r\necho [%X\x83\x61%]\r\n");
  EXPECT_EQ(out, "[1]\r\n");
}

// ---- Critical errors ----

TEST(CriticalError, AbortAbandonsTheCommandAndTheBatchFileGoesOn) {
  ShellMachine m;
  TempFolder d;
  vm::fs::MountOptions options;
  options.fault = vm::fs::Fault::not_ready;
  mount_d(m, d, options);
  m.keys->add("a");
  EXPECT_EQ(m.run_batch("@echo off\r\ndir D:\r\necho after\r\n"),
            "\r\n\r\nNot ready reading drive D\r\nAbort, Retry, Fail?A\r\nafter\r\n");
}

// ---- Pipes ----

// On a read-only C: a pipe works when TEMP (or, without it, TMP) names a writable drive.
class PipeFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(PipeFiles, GoWhereTheVariableSays) {
  ShellMachine m;
  TempFolder d;
  mount_d(m, d);
  vm::fs::MountOptions read_only{m.folder.path()};
  read_only.read_only = true;
  test_vm::mount_folder(m.machine, 'C', read_only);
  std::string out = m.run_batch(std::string("@echo off\r\nset ") + GetParam() +
                                "=D:\\\r\necho echo piped | command\r\n");
  EXPECT_NE(out.find("\r\npiped \r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("File creation error"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));  // no pipe file left behind
}

INSTANTIATE_TEST_SUITE_P(Variables, PipeFiles, ::testing::Values("TEMP", "TMP"));

// ---- Messages on standard error ----

TEST(Messages, ErrorsReachTheConsoleWhenOutputIsRedirected) {
  ShellMachine m;
  m.folder.write("SUB.BAT", "@echo off\r\necho printed\r\nnosuch\r\ngoto nowhere\r\n");
  std::string out = m.run_batch(
      "@echo off\r\ndel *.BAK > NUL\r\ncommand /c SUB.BAT > OUT.TXT\r\n"
      "if a== > NUL\r\ncopy NONE.TXT X.TXT > NUL\r\n");
  EXPECT_EQ(out,
            "File not found\r\nBad command or file name\r\nLabel not found\r\nSyntax error\r\n"
            "File not found - NONE.TXT\r\n");
  EXPECT_EQ(m.folder.read("OUT.TXT"), "printed\r\n");
}

// ---- The prompt's line editing ----

// Keys typed at the prompt (after ECHO OFF, so no prompt is shown) and what the screen then
// shows: each line as the editing keys made it, and what the command printed. "\0" and a scan
// code is an extended key.
struct Editing {
  const char* name;
  std::string keys;
  std::string shown;
};

class LineEditing : public ::testing::TestWithParam<Editing> {};

TEST_P(LineEditing, MakesTheLineDosMakes) {
  ShellMachine m;
  m.keys->add("echo off\r" + GetParam().keys + "exit\r");
  std::string out = m.run("");
  std::string start = "C:\\>echo off\r\n";
  ASSERT_NE(out.find(start), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(start) + start.size()), GetParam().shown + "exit\r\n");
}

const std::string f1{"\0\x3B", 2}, f2{"\0\x3C", 2}, f3{"\0\x3D", 2}, f4{"\0\x3E", 2},
    f5{"\0\x3F", 2}, del{"\0\x53", 2}, ins{"\0\x52", 2}, left{"\0\x4B", 2}, up{"\0\x48", 2},
    down{"\0\x50", 2};
const std::string hello = "echo hello\r\nhello\r\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    ::testing::Values(Editing{"f3_repeats_the_line", "echo hello\r" + f3 + "\r", hello + hello},
                      Editing{"f1_copies_one_character",
                              "echo hello\r" + f1 + f1 + f1 + f1 + f1 + "y\r",
                              hello + "echo y\r\ny\r\n"},
                      Editing{"typing_moves_over_the_template", "echo hello\recho j" + f3 + "\r",
                              hello + "echo jello\r\njello\r\n"},
                      Editing{"f2_copies_up_to_a_character", "echo hello\r" + f2 + "l\r",
                              hello + "echo he\r\nhe\r\n"},
                      Editing{"f4_skips_up_to_a_character",
                              "echo hello\r" + f1 + f1 + f1 + f1 + f1 + f4 + "l" + f3 + "\r",
                              hello + "echo llo\r\nllo\r\n"},
                      Editing{"del_skips_insert_adds",
                              "echo hello\r" + f1 + f1 + f1 + f1 + f1 + del + ins + "J" + f3 + "\r",
                              hello + "echo Jello\r\nJello\r\n"},
                      Editing{"backspace_and_left_step_back",
                              "echo hello\r" + f3 + "\b\b" + left + "p!\r",
                              hello + "echo hello\b \b\b \b\b \bp!\r\nhep!\r\n"},
                      Editing{"f5_makes_a_new_template", "echo one\recho two" + f5 + f3 + "\r",
                              "echo one\r\none\r\necho two@\r\necho two\r\ntwo\r\n"},
                      Editing{"escape_starts_again", "echo one\recho bad\x1B" + f3 + "\r",
                              "echo one\r\none\r\necho bad\\\r\necho one\r\none\r\n"},
                      Editing{"up_and_down_walk_the_history",
                              "echo a\recho b\r" + up + up + "\r" + up + up + up + down + "\r",
                              "echo a\r\na\r\necho b\r\nb\r\n"
                              "echo b\b \b\b \b\b \b\b \b\b \b\b \becho a\r\na\r\n"
                              "echo a\b \b\b \b\b \b\b \b\b \b\b \becho b"
                              "\b \b\b \b\b \b\b \b\b \b\b \becho a"
                              "\b \b\b \b\b \b\b \b\b \b\b \becho b\r\nb\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Ctrl-C ----

// TYPIST.COM writes x with function 02h until something stops it; after the third the host's
// Ctrl-C arrives, as vdos's signal handler hands it to the machine.
class Typist {
 public:
  uint8_t main(const dos::Startup&) {
    for (int i = 0; i < 100000; ++i) {
      if (i == 3) vm::dos_io(*vm::Machine::running()).inject_break();
      dos::Regs r{};
      r.ah = 0x02;
      r.dl = 'x';
      dos::intr(0x21, r);
    }
    return 0;
  }
};
DOS_PROGRAM(Typist, typist_program)

TEST(CtrlC, EndsTheRunningProgramAndOffersToEndTheBatchFile) {
  ShellMachine m;
  m.machine.install_program(typist_program, "TYPIST.COM");
  m.keys->add("n");
  EXPECT_EQ(m.run_batch("@echo off\r\ntypist\r\necho after\r\n"),
            "xxx^C\r\nTerminate batch job (Y/N)? N\r\nafter\r\n");
}

TEST(CtrlC, AtThePromptStartsANewLine) {
  ShellMachine m;
  m.keys->add(
      "ec\x03"
      "echo hi\rexit\r");
  EXPECT_EQ(m.run(""), "\r\nC:\\>ec^C\r\n\r\nC:\\>echo hi\r\nhi\r\n\r\nC:\\>exit\r\n");
}

// ---- Long names ----

// LFNFIND.COM tries 714Eh and reports what DOS answered: exit 0 when AX = 7100h with carry.
class LfnFind {
 public:
  uint8_t main(const dos::Startup&) {
    dos::Regs r{};
    r.ax = 0x714E;
    r.cx = 0x10;
    dos::intr(0x21, r);
    return r.ax == 0x7100 && r.carry() ? 0 : 1;
  }
};
DOS_PROGRAM(LfnFind, lfn_find_program)

TEST(LongNames, FindAnswersAsDosWithoutThem) {
  ShellMachine m;
  m.machine.install_program(lfn_find_program, "LFNFIND.COM");
  EXPECT_EQ(m.run_batch("@echo off\r\nlfnfind\r\nif not errorlevel 1 echo fell back\r\n"),
            "fell back\r\n");
}

}  // namespace
