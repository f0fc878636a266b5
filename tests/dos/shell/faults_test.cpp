// The interpreter's file commands against faults, through vdos as a process: DEL says when it
// cannot delete, REN takes wildcards as DOS does, MD makes no folder of a device name, and
// COPY removes after a full disk only the target it created itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::TempFolder;

std::string vdos_in(const TempFolder& folder, const std::string& options, const std::string& line) {
  const std::string out = (folder.path() / ".out").string();
  test_files::run_shell("cd '" + folder.path().string() + "' && '" VDOS_COMMAND "' " + options +
                        " -c \"" + line + "\" >'" + out + "' 2>&1");
  std::string text = read_file(out);
  fs::remove(out);
  return text;
}

TEST(ShellFaults, DelOnAReadOnlyDriveSaysAccessDenied) {
  TempFolder folder("shell_del");
  folder.write("A.TXT", "a");
  const std::string out = vdos_in(folder, "--drive-ro D=.", "DEL D:A.TXT");
  EXPECT_NE(out.find("Access denied"), std::string::npos) << out;
  EXPECT_TRUE(folder.exists("A.TXT"));
}

TEST(ShellFaults, RenWithWildcardsRenamesEveryMatch) {
  TempFolder folder("shell_ren");
  folder.write("A.TXT", "a");
  folder.write("BB.TXT", "b");
  folder.write("C.DAT", "c");
  const std::string out = vdos_in(folder, "", "REN *.TXT *.BAK");
  EXPECT_EQ(out.find("Duplicate"), std::string::npos) << out;
  for (const char* name : {"A.BAK", "BB.BAK", "C.DAT"}) EXPECT_TRUE(folder.exists(name)) << name;
  EXPECT_FALSE(folder.exists("A.TXT"));
  vdos_in(folder, "", "REN ?B.BAK X?.SAV");
  EXPECT_TRUE(folder.exists("XB.SAV"));
}

TEST(ShellFaults, MdOfADeviceNameMakesNoFolder) {
  TempFolder folder("shell_md");
  const std::string out = vdos_in(folder, "", "MD CON");
  EXPECT_FALSE(fs::exists(folder.path() / "CON"));
  EXPECT_NE(out.find("Unable to create directory"), std::string::npos) << out;
}

// Creating the target cuts an old file to nothing, so a target the disk could not hold is
// removed whether it was there before or not: no part of a copy is left looking like one.
TEST(ShellFaults, CopyOntoAFullDiskLeavesNoHalfWrittenTarget) {
  const struct {
    const char* target;
    bool existed;
  } cases[] = {{"NEW.BIN", false}, {"OLD.BIN", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    TempFolder folder("shell_copy");
    folder.write("BIG.BIN", std::string(20000, 'x'));
    if (c.existed) folder.write(c.target, "old");
    const std::string out =
        vdos_in(folder, "--quota C=30000", std::string("COPY BIG.BIN ") + c.target);
    EXPECT_NE(out.find("Insufficient disk space"), std::string::npos) << out;
    EXPECT_NE(out.find("0 file(s) copied"), std::string::npos) << out;
    EXPECT_FALSE(folder.exists(c.target));
  }
}

}  // namespace
