// ATTRIB as batch files run it from the system drive: attributes set and cleared on real files
// of a drive folder, the listing, subdirectories, Shift-JIS names, and the refusals.
#include <gtest/gtest.h>

#include "dos/attrib/attrib.h"
#include "tests/dos/shell/shell_machine.h"

namespace {

constexpr uint8_t R = 0x01, H = 0x02, S = 0x04, A = 0x20;

class Attrib : public ::testing::Test {
 protected:
  Attrib() {
    shell.machine.install_program(attrib_program, "ATTRIB.EXE",
                                  {.format = vm::ProgramFileOptions::Format::exe_header});
    shell.folder.write("A.TXT", "a");
    shell.folder.write("B.TXT", "b");
    shell.folder.write("C.DAT", "c");
    shell.folder.write("SUB/D.TXT", "d");
    shell.folder.write("\x95\x5c.TXT", "sjis");  // a trail byte 5Ch in the name
  }
  // Runs the lines as a batch file; answers what it printed.
  std::string batch(const std::string& lines) {
    return shell.run_batch("@ECHO OFF\r\n" + lines + "\r\n");
  }
  // What the drive keeps for a file, read by a fresh mount of the folder.
  uint8_t attributes(const std::string& name) {
    vm::fs::DriveFs drive(vm::fs::MountOptions{.folder = shell.folder.path()});
    auto a = drive.attributes(name);
    return a ? a.value() : 0xFF;
  }
  shell_test::ShellMachine shell;
};

TEST_F(Attrib, SetsAndClearsEachAttribute) {
  struct Case {
    const char* command;
    const char* file;
    uint8_t expected;
  };
  const Case cases[] = {
      {"ATTRIB +R A.TXT", "A.TXT", A | R},
      {"ATTRIB +h +s a.txt", "A.TXT", A | R | H | S},
      {"ATTRIB -R -A A.TXT", "A.TXT", H | S},
      {"ATTRIB -S-H+A C:\\A.TXT", "A.TXT", A},  // several in one token, a drive and a path
      {"ATTRIB +R *.TXT", "B.TXT", A | R},
      {"ATTRIB -R *.*", "B.TXT", A},
      {"ATTRIB +H SUB\\D.TXT", "SUB/D.TXT", A | H},
      {"ATTRIB -A +R \x95\x5c.TXT", "\x95\x5c.TXT", R},
      {"ATTRIB +S SUB", "SUB", 0x10 | S},     // a directory named exactly
      {"ATTRIB -H C:SUB\\", "SUB/D.TXT", A},  // a directory ending in a separator: its files
  };
  for (const Case& c : cases) {
    std::string out = batch(c.command);
    EXPECT_EQ(out, "") << c.command;
    EXPECT_EQ(attributes(c.file), c.expected) << c.command;
  }
  EXPECT_EQ(attributes("C.DAT"), A);
}

TEST_F(Attrib, ListsInDosColumnsWithSubdirectories) {
  batch("ATTRIB +R +H A.TXT\r\nATTRIB +S -A C.DAT\r\nATTRIB +R SUB\\D.TXT");
  EXPECT_EQ(batch("ATTRIB"),
            "A   HR     C:\\A.TXT\r\n"
            "A          C:\\B.TXT\r\n"
            "   S       C:\\C.DAT\r\n"
            "A          C:\\GO.BAT\r\n"
            "A          C:\\\x95\x5c.TXT\r\n");
  EXPECT_EQ(batch("ATTRIB *.TXT /S"),
            "A   HR     C:\\A.TXT\r\n"
            "A          C:\\B.TXT\r\n"
            "A          C:\\\x95\x5c.TXT\r\n"
            "A    R     C:\\SUB\\D.TXT\r\n");
  // /S with changes: every match below the directory.
  batch("ATTRIB -A *.TXT /s");
  EXPECT_EQ(attributes("SUB/D.TXT"), R);
  EXPECT_EQ(attributes("B.TXT"), 0);
}

TEST_F(Attrib, RefusalsSetTheErrorLevel) {
  struct Case {
    const char* command;
    const char* printed;
  };
  const Case cases[] = {
      {"ATTRIB +R NONE.TXT", "File not found - NONE.TXT\r\n"},
      {"ATTRIB X:\\A.TXT", "Path not found - X:\\A.TXT\r\n"},
      {"ATTRIB NODIR\\A.TXT", "Path not found - NODIR\\A.TXT\r\n"},
      {"ATTRIB +X A.TXT", "Invalid parameter - +X\r\n"},
      {"ATTRIB + A.TXT", "Invalid parameter - +\r\n"},
      {"ATTRIB /Q A.TXT", "Invalid switch - /Q\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(batch(std::string(c.command) + "\r\nIF ERRORLEVEL 1 ECHO one"),
              std::string(c.printed) + "one\r\n")
        << c.command;
  }
  EXPECT_EQ(attributes("A.TXT"), A);  // nothing was changed by a refused line
  // A read-only folder refuses the change; listing it is fine.
  test_files::TempFolder locked("attrib-ro");
  locked.write("X.TXT", "x");
  test_vm::mount_folder(shell.machine, 'D', {.folder = locked.path(), .read_only = true});
  EXPECT_EQ(batch("ATTRIB +R D:\\X.TXT\r\nIF ERRORLEVEL 1 ECHO one"),
            "Access denied - D:\\X.TXT\r\none\r\n");
  EXPECT_EQ(batch("ATTRIB D:"), "A          D:\\X.TXT\r\n");
  EXPECT_EQ(batch("ATTRIB A.TXT > NUL\r\nIF NOT ERRORLEVEL 1 ECHO zero"), "zero\r\n");
}

}  // namespace
