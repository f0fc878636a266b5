// QX's drive and directory commands across several runs: the current drive and directory as
// they print (root, a drive given alone, both cases, Shift-JIS names, the switch character),
// the change-directory rule, the XCDD and PUSHD stacks in the interpreter's environment up to
// their limit, and the batch file's own name from the primary and a secondary interpreter.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qx_cases.h"
#include "qx_machine.h"
#include "selfbatch/image/image_builder.h"

namespace {

using qx::Message;
using qx_test::Case;
using qx_test::error_text;
using qx_test::QxMachine;

const std::string sjis_dir = "\x95\x5C";  // a trail byte 5Ch, never a separator

class QxDrives : public ::testing::Test {
 protected:
  QxDrives() {
    for (const char* dir : {"A", "DOS", "BIN"})
      std::filesystem::create_directories(m.folder.path() / dir);
    std::filesystem::create_directories(m.folder.path() / sjis_dir);
    for (const char* dir : {"B", "OLD", "WORK"})
      std::filesystem::create_directories(d.path() / dir);
    test_vm::mount_folder(m.machine, 'D', {.folder = d.path()});
    test_vm::mount_folder(m.machine, 'E', {.folder = e.path()});
  }
  // The cases in order: each run of QX finds the drive and directories the one before left.
  void check(const std::vector<Case>& cases) {
    qx_test::expect_runs(m, cases);
    EXPECT_EQ(m.diagnostics, "");
  }
  test_files::TempFolder d{"qx-d"}, e{"qx-e"};
  QxMachine m;
};

TEST_F(QxDrives, CurrentDriveAndDirectoryAndTheChangeRule) {
  check({
      {" GETDRV", "", 2},
      {" CURDRV", "C:", 0},
      {" CURDRV d", "D:", 0},
      {" CURDRV q:", "Q:", 0},  // a given letter is not checked
      {" CURPATH", "\\", 0},
      {" CURPATH1", "\\", 0},  // the root has no second separator
      {" CURDRVPATH", "C:\\", 0},
      {" CDD DOS", "", 0},
      {" CURPATH", "\\DOS", 0},
      {" CURPATH1", "\\DOS\\", 0},
      {" CURDRVPATH1 c:", "C:\\DOS\\", 0},
      {" CURPATH D", "\\", 0},
      {" CURPATH Q", "\\", 0},  // no drive Q: the separator alone
      {" CDD \\", "", 0},
      {" CDD C:\\DOS\\", "", 0},  // the final separator is dropped
      {" CURDRVPATH", "C:\\DOS", 0},
      {" CDD D:", "", 1},  // a drive alone: selected, no directory to change to
      {" GETDRV", "", 3},
      {" CDD c:\\" + sjis_dir, "", 0},
      {" CURDRVPATH1", "C:\\" + sjis_dir + "\\", 0},
      {" CDD d:\\b", "", 0},
      {" CURDRVPATH", "D:\\B", 0},
      {" CURPATH C", "\\" + sjis_dir, 0},
      {" CDD NONE", "", 1},
      {" CDD", "", 255},
  });
  // With the switch character "-", every separator printed is "/"; the trail byte stays.
  m.machine.set_switch_char('-');
  check({
      {" CURPATH c", "/" + sjis_dir, 0},
      {" CURDRVPATH1 C", "C:/" + sjis_dir + "/", 0},
      {" CDD C:\\DOS", "", 0},
      {" CURPATH", "/DOS", 0},
  });
}

TEST_F(QxDrives, PushdAndPopdAcrossRuns) {
  const auto r = m.batch({
      "@ECHO OFF",
      "QX CDD C:\\A",
      "QX PUSHD D:\\B",
      "QX PUSHD E:\\",
      "ECHO [%PUSHDTMP%]",
      "QX CURDRVPATH",
      "ECHO.",
      "QX POPD",
      "QX CURDRVPATH",
      "ECHO.",
      "QX POPD",
      "QX CURDRVPATH",
      "ECHO.",
      "ECHO [%PUSHDTMP%]",
      "QX POPD",
      "IF ERRORLEVEL 1 ECHO nothing to pop",
      "QX PUSHD NONE",  // pushed, though the change fails
      "IF ERRORLEVEL 1 ECHO not changed",
      "ECHO [%PUSHDTMP%]",
  });
  EXPECT_EQ(r.out,
            "[C:\\A;D:\\B]\r\nE:\\\r\nD:\\B\r\nC:\\A\r\n[]\r\nnothing to pop\r\nnot changed\r\n"
            "[C:\\A]\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(QxDrives, TheStackGrowsToItsLimit) {
  m.write_batch("GO.BAT", {
                              "@ECHO OFF",
                              ":LOOP",
                              "QX PUSHD C:\\A",
                              "IF ERRORLEVEL 255 GOTO FULL",
                              "GOTO LOOP",
                              ":FULL",
                              "SET > C:\\A\\VARS.TXT",
                              "QX POPD",
                              "QX CURDRVPATH",
                          });
  const auto r = m.program("Z:\\COMMAND.COM", " /E:1024 /C GO.BAT");
  EXPECT_EQ(r.out, error_text(Message::variable_too_long) + "C:\\A");
  // The root where the batch file started, then 44 entries: with "PUSHDTMP=" and the NUL 233
  // bytes, which take no more.
  std::string stack = "C:\\";
  for (int i = 1; i < 45; ++i) stack += ";C:\\A";
  EXPECT_NE(m.folder.read("A/VARS.TXT").find("PUSHDTMP=" + stack + "\r\n"), std::string::npos)
      << m.folder.read("A/VARS.TXT");
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(QxDrives, AStackThatDoesNotFitTheEnvironment) {
  // A block of 160 bytes: COMSPEC and PATH leave room for a few entries.
  m.write_batch("GO.BAT", {"@ECHO OFF", ":LOOP", "QX PUSHD C:\\DOS", "IF ERRORLEVEL 255 GOTO END",
                           "GOTO LOOP", ":END", "ECHO [%PUSHDTMP%]"});
  const auto r = m.program("Z:\\COMMAND.COM", " /E:160 /C GO.BAT");
  EXPECT_TRUE(r.out.starts_with(error_text(Message::environment_full))) << r.out;
  EXPECT_EQ(r.out.substr(error_text(Message::environment_full).size()),
            "[]\r\n");  // left undefined
}

TEST_F(QxDrives, XcddRemembersTheOldPlaceAndXpopGoesBack) {
  const auto r = m.batch({
      "@ECHO OFF",
      "QX XPOP",
      "IF ERRORLEVEL 1 ECHO nothing saved",
      "QX CDD D:\\OLD",
      "QX CDD C:\\A",
      "QX XCDD D:\\WORK",
      "ECHO [%XCDDTMP%]",
      "QX CURDRVPATH",
      "ECHO.",
      "QX XPOP",
      "QX CURDRVPATH",
      "ECHO.",
      "QX CURPATH D",
      "ECHO.",
      "ECHO [%XCDDTMP%]",
      "QX XCDD",
      "IF ERRORLEVEL 255 ECHO no target",
  });
  EXPECT_EQ(
      r.out,
      "nothing saved\r\n[C:\\OLD]\r\nD:\\WORK\r\nC:\\A\r\n\\OLD\r\n[C:\\OLD]\r\nno target\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

const std::vector<std::string> batch_name_lines = {
    "@ECHO OFF", "QX DSPBATFULLNAME",   "ECHO.", "QX DSPBATDRVPATH", "ECHO.", "QX DSPBATDRV",
    "ECHO.",     "QX -e DSPBATSEGMENT", "ECHO.",
};

// The three names and the batch block's segment as four hexadecimal digits then 0.
void expect_batch_names(const std::string& out, const std::string& full, const std::string& path,
                        const std::string& drive) {
  const std::string names = full + "\r\n" + path + "\r\n" + drive + "\r\n";
  ASSERT_TRUE(out.starts_with(names)) << out;
  const std::string segment = out.substr(names.size());
  ASSERT_EQ(segment.size(), 7u) << segment;
  EXPECT_EQ(segment.substr(0, 4).find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(segment.substr(4), "0\r\n");
}

TEST_F(QxDrives, TheBatchFilesOwnName) {
  m.write_batch("BIN/GO.BAT", batch_name_lines);
  m.write_batch("ROOT.BAT", batch_name_lines);
  m.write_batch(sjis_dir + "/GO.BAT", batch_name_lines);
  // A secondary interpreter, started from a subdirectory with a name in lower case.
  expect_batch_names(m.program("Z:\\COMMAND.COM", " /C c:\\bin\\go").out, "C:\\BIN\\GO.BAT",
                     "C:\\BIN", "C:");
  expect_batch_names(m.program("Z:\\COMMAND.COM", " /C ROOT.BAT").out, "C:\\ROOT.BAT", "C:\\",
                     "C:");
  // The primary interpreter.
  m.output->text.clear();
  m.machine.run_primary("Z:\\COMMAND.COM", " /C C:\\BIN\\GO.BAT");
  expect_batch_names(m.output->text, "C:\\BIN\\GO.BAT", "C:\\BIN", "C:");
  m.machine.set_switch_char('-');
  expect_batch_names(m.program("Z:\\COMMAND.COM", " -C C:\\" + sjis_dir + "\\GO.BAT").out,
                     "C:/" + sjis_dir + "/GO.BAT", "C:/" + sjis_dir, "C:");
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(QxDrives, NoBatchFileNoName) {
  check({
      {" DSPBATFULLNAME", "", 255},
      {" DSPBATDRV", "", 255},
      {" DSPBATSEGMENT", "", 255},
  });
}

}  // namespace

namespace {

// A selfbatch image in C:\BIN whose script asks for its batch file's name.
void write_selfbatch(qx_test::QxMachine& m, const std::string& name, uint8_t extra_flags) {
  std::string script;
  for (const auto& l : batch_name_lines) script += l + "\r\n";
  const std::vector<selfbatch::image::EmbeddedProgram> programs = {
      {"QX", *m.machine.system_file("QX.COM")}};
  selfbatch::image::BuildOptions options;
  options.flags = uint8_t(options.flags | extra_flags);
  auto image = selfbatch::image::build_image(script, programs, options);
  ASSERT_TRUE(image.ok()) << image.error;
  m.folder.write(name, std::string(image.bytes.begin(), image.bytes.end()));
}

// With its environment kept (flag 40h) the launcher's own program name is the batch file's;
// without it QX gives the name of the virtual batch file the interpreter runs: the program's
// path with BAT (flag 04h), or FENROTMP.BAT.
TEST(QxSelfbatch, TheBatchFileIsTheProgram) {
  const struct {
    const char* file;
    uint8_t flags;
    const char* full;
    const char* path;
  } cases[] = {
      {"KEEPS", selfbatch::layout::flag::keep_environment, "C:\\BIN\\KEEPS.EXE", "C:\\BIN"},
      {"OWN", selfbatch::layout::flag::own_name, "C:\\BIN\\OWN.BAT", "C:\\BIN"},
      {"FREES", 0, "C:\\FENROTMP.BAT", "C:\\"},
  };
  for (const auto& c : cases) {
    qx_test::QxMachine m;
    write_selfbatch(m, std::string("BIN/") + c.file + ".EXE", c.flags);
    m.output->text.clear();
    m.machine.run_primary("Z:\\COMMAND.COM", std::string(" /C c:\\bin\\") + c.file);
    expect_batch_names(m.output->text, c.full, c.path, "C:");
    EXPECT_EQ(m.diagnostics, "");
  }
}

}  // namespace
