// TKT against hostile layouts, as real processes: a second name for the input (a hard link, a
// symlink, the same folder as a second drive) must never empty the input, and a failed write
// must never remove what the run did not create (a device node, a file that was there).
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/test_files.h"

namespace {

namespace fs = std::filesystem;
using test_files::read_file;
using test_files::run_shell;
using test_files::TempFolder;

const std::string input_bytes(3000, 'q');

int run_in(const fs::path& dir, const std::string& command) {
  return run_shell("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1");
}

TEST(TktSameFile, EverySecondNameOfTheInputIsRefusedBeforeTheOutputIsCut) {
  const struct {
    const char* what;
    bool symlink;  // else a hard link
    const char* command;
  } cases[] = {
      {"host, hard link", false, TKT_COMMAND " IN.BIN LNK.BIN pw"},
      {"host, symlink", true, TKT_COMMAND " IN.BIN LNK.BIN pw"},
      {"machine, hard link", false, VDOS_COMMAND " TKT IN.BIN LNK.BIN pw"},
      {"machine, symlink", true, VDOS_COMMAND " TKT IN.BIN LNK.BIN pw"},
      {"machine, second drive", false, VDOS_COMMAND " --drive D=. TKT IN.BIN D:\\\\IN.BIN pw"},
      {"machine, link on a second drive", false,
       VDOS_COMMAND " --drive D=. TKT IN.BIN D:\\\\LNK.BIN pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempFolder folder("tkt_same");
    const fs::path& dir = folder.path();
    folder.write("IN.BIN", input_bytes);
    if (c.symlink)
      fs::create_symlink("IN.BIN", dir / "LNK.BIN");
    else
      fs::create_hard_link(dir / "IN.BIN", dir / "LNK.BIN");
    EXPECT_EQ(run_in(dir, c.command), 5);
    EXPECT_TRUE(read_file(dir / "IN.BIN") == input_bytes) << "the input was changed";
  }
}

// A hard link to another file with the same contents is another file: it is written.
TEST(TktSameFile, AnEqualFileUnderAnotherNameIsStillWritten) {
  const TempFolder folder("tkt_equal");
  folder.write("IN.BIN", input_bytes);
  folder.write("OUT.BIN", input_bytes);
  EXPECT_EQ(run_in(folder.path(), VDOS_COMMAND " --drive D=. TKT IN.BIN D:\\\\OUT.BIN pw"), 0);
  EXPECT_TRUE(folder.read("OUT.BIN") != input_bytes) << "the output was not written";
  EXPECT_TRUE(folder.read("IN.BIN") == input_bytes) << "the input was changed";
}

// The full device: every write fails. TKT fails with error 6 and the node stays a device.
TEST(TktCleanup, AFailedWriteNeverRemovesADeviceNode) {
  const TempFolder folder("tkt_full");
  const fs::path& dir = folder.path();
  folder.write("IN.BIN", input_bytes);
  ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  EXPECT_EQ(run_in(dir, TKT_COMMAND " IN.BIN full pw"), 6);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "full").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A file that was there before the run is not the run's to remove, even when its rewrite
// failed; one the run created is removed.
TEST(TktCleanup, OnlyAFileThisRunCreatedIsRemoved) {
  const struct {
    bool existed;
    bool kept;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existed ? "existing output" : "new output");
    const TempFolder folder("tkt_quota");
    folder.write("IN.BIN", input_bytes);
    if (c.existed) folder.write("OUT.BIN", "old");
    EXPECT_EQ(run_in(folder.path(), VDOS_COMMAND " --quota C=4000 TKT IN.BIN OUT.BIN pw"), 6);
    EXPECT_EQ(folder.exists("OUT.BIN"), c.kept);
    EXPECT_TRUE(folder.read("IN.BIN") == input_bytes) << "the input was changed";
  }
}

}  // namespace

namespace {

// A FIFO as the output: probing it must not wait for a writer, and as a file that was there
// before it is never removed. (timeout only guards the test against a hang.)
TEST(TktCleanup, AFifoOutputNeitherHangsNorIsRemoved) {
  const TempFolder folder("tkt_fifo");
  const fs::path& dir = folder.path();
  folder.write("IN.BIN", input_bytes);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_NE(run_in(dir, "timeout 20 " TKT_COMMAND " IN.BIN fifo pw"), 124);
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

}  // namespace
