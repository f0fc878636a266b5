// The file systems against hostile layouts and long runs: host entries DOS cannot see are never
// replaced, a lead byte before a separator is no pair, directories stay as deep as DOS can name
// them, device names are no folders, and no search a program can still continue is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/fs/host_fs.h"
#include "temp_folder.h"

namespace {

using namespace vm::fs;
namespace stdfs = std::filesystem;
using vm_files_test::TempFolder;

class DriveFsFaults : public ::testing::Test {
 protected:
  DriveFs mount() {
    MountOptions o;
    o.folder = folder.path();
    return DriveFs(o);
  }
  void write(const std::string& name, const std::string& text = "x") {
    std::FILE* f = std::fopen((folder.path() / name).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  TempFolder folder;
};

TEST_F(DriveFsFaults, RenameNeverReplacesAnEntryDosCannotSee) {
  const TempFolder outside;
  write("A.TXT");
  stdfs::create_symlink(outside.path() / "target", folder.path() / "LNK.TXT");
  ASSERT_EQ(::mkfifo((folder.path() / "FIFO.TXT").c_str(), 0600), 0);
  DriveFs fs = mount();
  for (const char* target : {"LNK.TXT", "FIFO.TXT"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(fs.rename("A.TXT", target).error(), Error::access_denied);
    EXPECT_TRUE(stdfs::exists(folder.path() / "A.TXT"));
  }
  EXPECT_TRUE(stdfs::is_symlink(folder.path() / "LNK.TXT"));
  EXPECT_TRUE(stdfs::is_fifo(folder.path() / "FIFO.TXT"));
}

// 81h before "/" is a lone byte (a trail byte is 40h to FCh): the separator stays a separator,
// so no name reaches a host folder that the listing does not show. (81h 5Ch is a character.)
TEST_F(DriveFsFaults, ALeadByteBeforeASeparatorIsNoPair) {
  DriveFs fs = mount();
  EXPECT_EQ(fs.create("\x81/F.TXT", 0, false).error(), Error::path_not_found);
  EXPECT_TRUE(stdfs::is_empty(folder.path()));
  ASSERT_TRUE(fs.make_directory("\x81"));
  ASSERT_TRUE(fs.create("\x81/F.TXT", 0, false));
  DirEntry e;
  ASSERT_TRUE(fs.find_first("\x81/*.*", 0, e));
  EXPECT_EQ(e.name, "F.TXT");
  EXPECT_TRUE(stdfs::exists(folder.path() / "\x81" / "F.TXT"));
}

// The 64 bytes of 47h hold the current directory and its zero: a path of more than 63 bytes
// is neither made nor entered, so 47h never cuts a path.
TEST_F(DriveFsFaults, DirectoriesNoDeeperThanDosCanName) {
  DriveFs fs = mount();
  std::string path;
  int made = 0;
  for (int i = 0; i < 10; ++i) {
    std::string next = path + (path.empty() ? "" : "\\") + "DIRECT" + std::to_string(10 + i);
    if (!fs.make_directory(next)) {
      EXPECT_EQ(fs.make_directory(next).error(), Error::path_not_found);
      break;
    }
    path = next;
    ++made;
  }
  EXPECT_EQ(made, 7);  // 7 x 8 bytes + 6 separators = 62
  ASSERT_TRUE(fs.change_directory("\\" + path));
  EXPECT_EQ(fs.current_directory(), path);
  // A host folder deeper than that is not entered.
  stdfs::path deeper = folder.path();
  std::string dos_deeper;
  for (int i = 0; i < 8; ++i) {
    deeper /= "D" + std::to_string(i) + "XXXXXX";
    dos_deeper += "\\D" + std::to_string(i) + "XXXXXX";
  }
  stdfs::create_directories(deeper);
  EXPECT_EQ(fs.change_directory(dos_deeper).error(), Error::path_not_found);
  EXPECT_EQ(fs.current_directory(), path);
}

TEST_F(DriveFsFaults, ADeviceNameIsNoDirectory) {
  DriveFs fs = mount();
  for (const char* name : {"CON", "nul", "AUX.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs.make_directory(name).error(), Error::access_denied);
  }
  EXPECT_TRUE(stdfs::is_empty(folder.path()));
}

// A program that starts a search for each of 250 volumes inside its own outer search (kez
// looking for each volume's partial file) still goes on with the outer one to its end.
TEST_F(DriveFsFaults, NoSearchIsLostToLaterSearches) {
  for (int i = 0; i < 250; ++i) write("V" + std::to_string(1000 + i) + ".TXT");
  TempFolder host_folder;
  for (int i = 0; i < 250; ++i) {
    std::FILE* f = std::fopen((host_folder.path() / ("v" + std::to_string(i))).c_str(), "wb");
    std::fclose(f);
  }
  DriveFs drive = mount();
  HostFs host(host_folder.path());
  const struct {
    FileSystem* fs;
    std::string outer;
    std::string inner;
  } cases[] = {{&drive, "V*.TXT", "V1000.TXT"},
               {&host, (host_folder.path() / "v*").string(), (host_folder.path() / "v0").string()}};
  for (auto& c : cases) {
    DirEntry e;
    auto outer = c.fs->find_first(c.outer, 0, e);
    ASSERT_TRUE(outer);
    FindState state = outer.value();
    int seen = 1;
    for (;;) {
      DirEntry inner;
      ASSERT_TRUE(c.fs->find_first(c.inner, 0, inner));
      if (!c.fs->find_next(state, e)) break;
      ++seen;
    }
    EXPECT_EQ(seen, 250);
  }
}

}  // namespace
