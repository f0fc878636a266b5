// Batch files run by the interpreter in the virtual machine: a table of scripts and what
// they print.
#include <gtest/gtest.h>

#include "scripts.h"
#include "shell_machine.h"

namespace {

using shell_test::Script;
using shell_test::scripts;
using shell_test::ShellMachine;

class BatchScripts : public ::testing::TestWithParam<Script> {};

TEST_P(BatchScripts, PrintWhatDosPrints) {
  const Script& s = GetParam();
  ShellMachine m;
  if (s.sub) m.folder.write("SUB.BAT", s.sub);
  if (s.file_name) m.folder.write(s.file_name, s.file_text);
  EXPECT_EQ(m.run_batch(s.text, std::string(*s.args ? " " : "") + s.args), s.expected);
  EXPECT_EQ(m.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Table, BatchScripts, ::testing::ValuesIn(scripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(Batch, CallReturnsAndCommandRunsALine) {
  ShellMachine m;
  m.folder.write("SUB.BAT", "echo in sub %1\r\n");
  m.folder.write("SUB2.BAT", "echo chained %1\r\n");
  EXPECT_EQ(m.run_batch("@echo off\r\ncall SUB.BAT x\r\necho back %1\r\ncommand /c echo inner\r\n"
                        "SUB2 y\r\necho never\r\n",
                        " a"),
            "in sub x\r\nback a\r\ninner\r\nchained y\r\n");
}

TEST(Batch, PipesAndCopyConcatenation) {
  ShellMachine m;
  m.folder.write("A.TXT", "one\r\n");
  m.folder.write("B.TXT", "two\r\n");
  std::string out = m.run_batch(
      "@echo off\r\ncopy /b A.TXT+B.TXT C.TXT >NUL\r\ntype C.TXT\r\necho echo piped | "
      "command\r\nren C.TXT D.TXT\r\nif exist D.TXT echo renamed\r\n");
  EXPECT_NE(out.find("one\r\ntwo\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\npiped"), std::string::npos) << out;  // run by the second interpreter
  EXPECT_NE(out.find("renamed\r\n"), std::string::npos) << out;
  EXPECT_EQ(m.folder.read("D.TXT"), "one\r\ntwo\r\n");
}

TEST(Interactive, PromptRunsTypedLinesUntilExit) {
  ShellMachine m;
  m.keys->add("echo hi\rcd\rexit\r");
  std::string out = m.run("");
  EXPECT_NE(out.find("C:\\>echo hi"), std::string::npos) << out;
  EXPECT_NE(out.find("hi\r\n"), std::string::npos);
  EXPECT_NE(out.find("C:\\\r\n"), std::string::npos);
  EXPECT_EQ(m.diagnostics, "");
}

// RC3.COM ends with code 3.
class RC3 {
 public:
  uint8_t main(const dos::Startup&) { return 3; }
};
DOS_PROGRAM(RC3, rc3_program)

TEST(Batch, ErrorlevelIsTheLastProgramsCode) {
  ShellMachine m;
  m.machine.install_program(rc3_program, "RC3.COM");
  EXPECT_EQ(m.run_batch(
                "@echo off\r\nrc3\r\nif errorlevel 3 echo three\r\nif errorlevel 4 echo four\r\n"),
            "three\r\n");
  EXPECT_EQ(m.last.code, 3);  // COMMAND /C ends with the last errorlevel
}

TEST(Batch, CtrlBreakOffersToEndTheBatchFile) {
  ShellMachine m;
  m.keys->add("\x03xy");
  std::string out = m.run_batch("@echo off\r\npause\r\necho after\r\n");
  EXPECT_NE(out.find("Terminate batch job (Y/N)? Y\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("after"), std::string::npos) << out;
}

// Bad input gives DOS's message, and the interpreter goes on or ends as DOS would.
TEST(BadInput, MissingBatchFile) {
  ShellMachine m;
  EXPECT_EQ(m.run(" /C NOPE.BAT"), "Bad command or file name\r\n");
}

TEST(BadInput, BatchFileDeletedWhileRunning) {
  ShellMachine m;
  EXPECT_EQ(m.run_batch("@echo off\r\ndel GO.BAT\r\necho after\r\n"), "Batch file missing\r\n");
}

TEST(BadInput, LinesLongerThan127AreCut) {
  ShellMachine m;
  EXPECT_EQ(m.run_batch("@echo off\r\necho " + std::string(300, 'x') + "\r\necho next\r\n"),
            std::string(127 - 5, 'x') + "\r\nnext\r\n");
}

TEST(BadInput, GarbageBytesDoNotHang) {
  ShellMachine m;
  std::string junk = "@echo off\r\n";
  for (int i = 0; i < 512; ++i)
    junk += char((i * 37 + 11) % 256 == 0x1A ? 'z' : (i * 37 + 11) % 256);
  junk += "\r\n%\r\n%%%\r\nif\r\nfor\r\nset\r\n>\r\n|\r\necho end\r\n";
  std::string out = m.run_batch(junk);
  EXPECT_NE(out.find("end\r\n"), std::string::npos) << out;
  EXPECT_EQ(m.diagnostics, "");
}

TEST(BadInput, CriticalErrorOnAFaultedDrive) {
  ShellMachine m;
  shell_test::TempFolder other;
  vm::fs::MountOptions d{other.path()};
  d.fault = vm::fs::Fault::not_ready;
  test_vm::mount_folder(m.machine, 'D', d);
  m.keys->add("f");
  std::string out = m.run_batch("@echo off\r\ntype D:\\X.TXT\r\necho after\r\n");
  EXPECT_NE(out.find("Not ready reading drive D\r\nAbort, Retry, Fail?F\r\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("after\r\n"), std::string::npos);
}

}  // namespace
