// Files a drive keeps open for programs that read them again and again: every open still sees
// what the host file holds, whether the machine or a host process changed it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dos/vm/fs/drive_fs.h"
#include "temp_folder.h"

namespace {

using namespace vm::fs;
using vm_files_test::TempFolder;

std::string read_through(DriveFs& drive, std::string_view name) {
  auto f = drive.open(name, Access::read);
  if (!f) return "(error)";
  std::string out(f.value()->size(), '\0');
  auto n = f.value()->read(0, {reinterpret_cast<uint8_t*>(out.data()), out.size()});
  out.resize(n ? n.value() : 0);
  (void)f.value()->close();
  return out;
}

void write_through(DriveFs& drive, std::string_view name, std::string_view text) {
  auto f = drive.create(name, 0, false);
  ASSERT_TRUE(f);
  (void)f.value()->write(0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  ASSERT_TRUE(f.value()->close());
}

TEST(KeptFiles, AnOpenSeesEveryChange) {
  TempFolder folder;
  folder.write("GO.BAT", "one\r\n");
  DriveFs drive(MountOptions{folder.path()});
  EXPECT_EQ(read_through(drive, "GO.BAT"), "one\r\n");
  EXPECT_EQ(read_through(drive, "go.bat"), "one\r\n");

  // Rewritten through the machine, with the same size.
  write_through(drive, "GO.BAT", "two\r\n");
  EXPECT_EQ(read_through(drive, "GO.BAT"), "two\r\n");

  // Rewritten by the host, with the same size and the old modification time.
  auto when = std::filesystem::last_write_time(folder.path() / "GO.BAT");
  folder.write("GO.BAT", "six\r\n");
  std::filesystem::last_write_time(folder.path() / "GO.BAT", when);
  EXPECT_EQ(read_through(drive, "GO.BAT"), "six\r\n");

  // Replaced by the host, then removed.
  folder.write("NEW.TMP", "seven\r\n");
  std::filesystem::rename(folder.path() / "NEW.TMP", folder.path() / "GO.BAT");
  EXPECT_EQ(read_through(drive, "GO.BAT"), "seven\r\n");
  std::filesystem::remove(folder.path() / "GO.BAT");
  EXPECT_EQ(read_through(drive, "GO.BAT"), "(error)");
}

TEST(KeptFiles, AReaderSeesWritesOfAnotherHandle) {
  TempFolder folder;
  folder.write("LOG.TXT", "aaaa");
  DriveFs drive(MountOptions{folder.path()});
  EXPECT_EQ(read_through(drive, "LOG.TXT"), "aaaa");
  auto reader = drive.open("LOG.TXT", Access::read);
  ASSERT_TRUE(reader);
  auto writer = drive.open("LOG.TXT", Access::write);
  ASSERT_TRUE(writer);
  const uint8_t more[] = {'b', 'b'};
  ASSERT_TRUE(writer.value()->write(4, more));
  ASSERT_TRUE(writer.value()->flush());
  uint8_t got[8] = {};
  auto n = reader.value()->read(0, got);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), n.value()), "aaaabb");
  EXPECT_EQ(reader.value()->size(), 6u);
  (void)writer.value()->close();
  (void)reader.value()->close();
}

TEST(KeptFiles, ACurrentDirectoryChangeResolvesTheNameAgain) {
  TempFolder folder;
  folder.write("X.TXT", "root");
  folder.write("SUB/X.TXT", "sub");
  DriveFs drive(MountOptions{folder.path()});
  EXPECT_EQ(read_through(drive, "X.TXT"), "root");
  ASSERT_TRUE(drive.change_directory("SUB"));
  EXPECT_EQ(read_through(drive, "X.TXT"), "sub");
}

TEST(KeptFiles, ANotReadyDriveFailsTheKeptFile) {
  TempFolder folder;
  folder.write("A.TXT", "a");
  DriveFs drive(MountOptions{folder.path()});
  EXPECT_EQ(read_through(drive, "A.TXT"), "a");
  drive.set_fault(Fault::not_ready);
  EXPECT_EQ(read_through(drive, "A.TXT"), "(error)");
}

// Names and sizes found by find first, in order.
std::string found(DriveFs& drive, std::string_view pattern) {
  std::string out;
  DirEntry e;
  auto state = drive.find_first(pattern, 0, e);
  if (!state) return out;
  FindState s = state.value();
  do out += e.name + ":" + std::to_string(e.size) + " ";
  while (drive.find_next(s, e));
  return out;
}

TEST(KeptListings, FindFirstSeesEveryChange) {
  TempFolder folder;
  folder.write("A.TXT", "a");
  std::this_thread::sleep_for(std::chrono::milliseconds(80));  // a listing that may be kept
  DriveFs drive(MountOptions{folder.path()});
  EXPECT_EQ(found(drive, "*.TXT"), "A.TXT:1 ");
  EXPECT_EQ(found(drive, "*.TXT"), "A.TXT:1 ");
  folder.write("A.TXT", "aaa");  // the host changes a size: the directory stays as it was
  EXPECT_EQ(found(drive, "*.TXT"), "A.TXT:3 ");
  folder.write("b.txt", "bb");  // a new host name, in lower case
  EXPECT_EQ(found(drive, "*.TXT"), "A.TXT:3 B.TXT:2 ");
  EXPECT_EQ(read_through(drive, "B.TXT"), "bb");
  ASSERT_TRUE(drive.remove("A.TXT"));
  EXPECT_EQ(found(drive, "*.TXT"), "B.TXT:2 ");
}

}  // namespace
