// The file systems on their own: DOS name rules, DriveFs on temporary folders (names, find,
// attributes that survive a restart, confinement, read-only mounts, faults, quotas) and HostFs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/vm/fs/dos_names.h"
#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/fs/host_fs.h"
#include "temp_folder.h"

namespace {

using namespace vm::fs;
namespace stdfs = std::filesystem;

using vm_files_test::TempFolder;

std::string read_all(File& f) {
  std::string out(f.size(), '\0');
  auto n = f.read(0, {reinterpret_cast<uint8_t*>(out.data()), out.size()});
  out.resize(n.ok() ? n.value() : 0);
  return out;
}

std::vector<std::string> find_all(FileSystem& fs, std::string_view pattern, uint8_t attributes) {
  std::vector<std::string> names;
  DirEntry e;
  auto state = fs.find_first(pattern, attributes, e);
  if (!state) return names;
  FindState s = state.value();
  do {
    names.push_back(e.name);
  } while (fs.find_next(s, e));
  return names;
}

// ---- Name rules ----

TEST(DosNames, ComponentsAsDosMakesThem) {
  struct Case {
    const char* raw;
    std::optional<std::string> dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"LongFileName.text", "LONGFILE.TEX"},  // cut silently, as DOS does
      {"name.", "NAME"},
      {"a.b.c", std::nullopt},
      {".profile", std::nullopt},
      {"a b", std::nullopt},
      {"a+b", std::nullopt},
      {"\x95\x5c.txt", "\x95\x5c.TXT"},  // 5Ch as second byte is not a separator
      {"abcdefg\x95\x5c", "ABCDEFG"},    // a pair cut by the limit is dropped whole
      {"\x83\x61", "\x83\x61"},          // second byte 'a' stays lower case
      {"..", ".."},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_component(c.raw, false), c.dos) << c.raw;
  EXPECT_EQ(dos_component("*.t?t", true), "*.T?T");
  EXPECT_EQ(dos_component("*.txt", false), std::nullopt);
}

TEST(DosNames, HostNamesShownOnlyWhenTheyFit) {
  EXPECT_EQ(host_name_as_dos("readme.txt"), "README.TXT");
  EXPECT_EQ(host_name_as_dos("LongFileName.txt"), std::nullopt);
  EXPECT_EQ(host_name_as_dos("file.html"), std::nullopt);
  EXPECT_EQ(host_name_as_dos("trailing."), std::nullopt);
  EXPECT_EQ(host_name_as_dos(".vdos-attributes"), std::nullopt);
}

TEST(DosNames, PathsSplitDoubleByteAware) {
  SplitPath p = split_path("\\DIR/\x95\x5c\\X.TXT");
  EXPECT_TRUE(p.absolute);
  EXPECT_EQ(p.components, (std::vector<std::string>{"DIR", "\x95\x5c", "X.TXT"}));
  EXPECT_EQ(split_path("A\\").components, (std::vector<std::string>{"A", ""}));
  EXPECT_TRUE(split_path("\\").components.empty());
}

TEST(DosNames, WildcardsMatchInFcbForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},   {"*.*", "README", true},        {"*", "README", true},
      {"*", "README.TXT", false},    {"R?ADME.*", "README.T", true}, {"*.TX?", "A.TX", true},
      {"A*B.TXT", "AXXB.TXT", true},  // "*" fills the rest of the name part
      {"????????.???", "A", true},   {"A.*", "AB.TXT", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fcb_match(fcb_form(c.pattern), fcb_form(c.name)), c.match)
        << c.pattern << " " << c.name;
  }
  EXPECT_EQ(from_fcb_form(fcb_form("*.TXT")), "????????.TXT");
  EXPECT_EQ(label_as_name("MYDISK12345"), "MYDISK12.345");
}

// ---- DriveFs ----

class DriveFsTest : public ::testing::Test {
 protected:
  DriveFs mount(MountOptions o = {}) {
    o.folder = folder.path();
    return DriveFs(o);
  }
  TempFolder folder;
};

TEST_F(DriveFsTest, HostNamesInAnyCaseAreDosNames) {
  folder.write("readme.txt", "hello");
  folder.write("Sub/Inner.Dat", "x");
  folder.write("A Long Name.txt", "hidden");
  DriveFs d = mount();
  auto f = d.open("README.TXT", Access::read);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(read_all(*f.value()), "hello");
  EXPECT_TRUE(d.open("sub\\inner.dat", Access::read).ok());
  EXPECT_TRUE(d.open("/SUB/INNER.DAT", Access::read).ok());
  EXPECT_EQ(find_all(d, "*.*", attr::directory), (std::vector<std::string>{"README.TXT", "SUB"}));
}

TEST_F(DriveFsTest, CreatedFilesAreUpperCaseOnTheHost) {
  DriveFs d = mount();
  ASSERT_TRUE(d.make_directory("work").ok());
  auto f = d.create("work\\out.txt", 0, false);
  ASSERT_TRUE(f.ok());
  ASSERT_EQ(f.value()->write(0, {reinterpret_cast<const uint8_t*>("abc"), 3}).value(), 3u);
  ASSERT_TRUE(f.value()->close().ok());
  EXPECT_EQ(folder.read("WORK/OUT.TXT"), "abc");
  EXPECT_EQ(d.create("WORK\\OUT.TXT", 0, true).error(), Error::file_exists);
  EXPECT_EQ(d.create("NODIR\\OUT.TXT", 0, false).error(), Error::path_not_found);
}

TEST_F(DriveFsTest, ErrorsAsDosGivesThem) {
  folder.write("FILE.TXT", "x");
  folder.write("DIR/INSIDE.TXT", "x");
  DriveFs d = mount();
  EXPECT_EQ(d.open("MISSING.TXT", Access::read).error(), Error::file_not_found);
  EXPECT_EQ(d.open("NODIR\\FILE.TXT", Access::read).error(), Error::path_not_found);
  EXPECT_EQ(d.open("DIR", Access::read).error(), Error::access_denied);
  EXPECT_EQ(d.remove("DIR").error(), Error::access_denied);
  EXPECT_EQ(d.remove("MISSING.TXT").error(), Error::file_not_found);
  EXPECT_EQ(d.make_directory("DIR").error(), Error::access_denied);
  EXPECT_EQ(d.remove_directory("DIR").error(), Error::access_denied);  // not empty
  EXPECT_EQ(d.rename("FILE.TXT", "DIR\\INSIDE.TXT").error(), Error::access_denied);
  EXPECT_EQ(d.change_directory("FILE.TXT").error(), Error::path_not_found);
  EXPECT_EQ(d.change_directory("").error(), Error::path_not_found);
  ASSERT_TRUE(d.change_directory("DIR").ok());
  EXPECT_EQ(d.remove_directory("\\DIR").error(), Error::current_directory);
  EXPECT_EQ(d.current_directory(), "DIR");
  ASSERT_TRUE(d.rename("INSIDE.TXT", "..\\MOVED.TXT").ok());
  EXPECT_EQ(folder.read("MOVED.TXT"), "x");
}

TEST_F(DriveFsTest, FindHonoursAttributesDotsAndLabel) {
  folder.write("A.TXT", "12345");
  folder.write("B.TXT", "");
  folder.write("SUB/C.TXT", "");
  DriveFs d = mount(MountOptions{.label = "MYDISK12345"});
  ASSERT_TRUE(d.set_attributes("B.TXT", attr::hidden).ok());
  EXPECT_EQ(find_all(d, "*.TXT", 0), (std::vector<std::string>{"A.TXT"}));
  EXPECT_EQ(find_all(d, "*.*", attr::hidden | attr::directory),
            (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"}));
  EXPECT_EQ(find_all(d, "SUB\\*.*", attr::directory),
            (std::vector<std::string>{".", "..", "C.TXT"}));
  EXPECT_EQ(find_all(d, "*.*", attr::volume), (std::vector<std::string>{"MYDISK12.345"}));
  EXPECT_TRUE(find_all(d, "SUB\\*.*", attr::volume).empty());

  DirEntry e;
  ASSERT_TRUE(d.find_first("a.txt", 0, e).ok());
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.attributes, attr::archive);
  EXPECT_NE(e.when.date, 0);
  // "." and ".." carry the directory's date, as the parent's entry for it does.
  DirEntry sub, dots;
  ASSERT_TRUE(d.find_first("SUB", attr::directory, sub).ok());
  Result<FindState> listing = d.find_first("SUB\\*.*", attr::directory, dots);
  ASSERT_TRUE(listing.ok());
  FindState at = listing.value();
  for (const char* name : {".", ".."}) {
    EXPECT_EQ(dots.name, name);
    EXPECT_NE(dots.when.date, 0);
    EXPECT_EQ(dots.when.date, sub.when.date);
    ASSERT_TRUE(d.find_next(at, dots));
  }
  EXPECT_EQ(d.find_first("*.ZZZ", 0, e).error(), Error::no_more_files);
  EXPECT_EQ(d.find_first("NONE.TXT", 0, e).error(), Error::file_not_found);
  EXPECT_EQ(d.find_first("NODIR\\*.*", 0, e).error(), Error::path_not_found);
}

TEST_F(DriveFsTest, SearchesSurviveDeletingWhatTheyFound) {
  for (const char* n : {"A.TMP", "B.TMP", "C.TMP"}) folder.write(n, "");
  DriveFs d = mount();
  DirEntry e;
  auto state = d.find_first("*.TMP", 0, e);
  ASSERT_TRUE(state.ok());
  FindState s = state.value();
  std::vector<std::string> removed;
  do {
    ASSERT_TRUE(d.remove(e.name).ok()) << e.name;
    removed.push_back(e.name);
  } while (d.find_next(s, e));
  EXPECT_EQ(removed.size(), 3u);
}

TEST_F(DriveFsTest, AttributesAndLabelSurviveARestart) {
  folder.write("KEEP.TXT", "x");
  {
    DriveFs d = mount();
    ASSERT_TRUE(d.set_attributes("KEEP.TXT", attr::read_only | attr::system).ok());
    ASSERT_TRUE(d.set_media_id(MediaId{0x12345678, "SAVED", "FAT16"}).ok());
  }
  DriveFs again = mount();
  EXPECT_EQ(again.attributes("keep.txt").value(), attr::read_only | attr::system);
  EXPECT_EQ(again.open("KEEP.TXT", Access::write).error(), Error::access_denied);
  EXPECT_EQ(again.remove("KEEP.TXT").error(), Error::access_denied);
  EXPECT_EQ(again.media_id().value().serial, 0x12345678u);
  EXPECT_EQ(find_all(again, "*.*", attr::volume), (std::vector<std::string>{"SAVED"}));
  // A rename carries the attributes along.
  ASSERT_TRUE(again.rename("KEEP.TXT", "KEPT.TXT").ok());
  EXPECT_EQ(mount().attributes("KEPT.TXT").value(), attr::read_only | attr::system);
}

TEST_F(DriveFsTest, NoDosNameReachesOutsideTheFolder) {
  TempFolder outside;
  outside.write("SECRET.TXT", "secret");
  folder.write("SUB/IN.TXT", "in");
  stdfs::create_directory_symlink(outside.path(), folder.path() / "OUT");
  stdfs::create_symlink(outside.path() / "SECRET.TXT", folder.path() / "LINK.TXT");
  stdfs::create_symlink(folder.path() / "SUB" / "IN.TXT", folder.path() / "INNER.TXT");
  DriveFs d = mount();
  std::string up = "..\\" + outside.path().filename().string() + "\\SECRET.TXT";
  for (std::string name :
       {std::string("..\\SECRET.TXT"), std::string("\\..\\SECRET.TXT"),
        std::string("SUB\\..\\..\\SECRET.TXT"), up, std::string("OUT\\SECRET.TXT"),
        std::string("LINK.TXT"), outside.path().string() + "/SECRET.TXT"}) {
    auto f = d.open(name, Access::read);
    EXPECT_FALSE(f.ok()) << name;
  }
  EXPECT_EQ(d.change_directory("..").error(), Error::path_not_found);
  EXPECT_EQ(d.change_directory("OUT").error(), Error::path_not_found);
  EXPECT_EQ(find_all(d, "*.*", attr::directory), (std::vector<std::string>{"INNER.TXT", "SUB"}));
  EXPECT_TRUE(d.open("INNER.TXT", Access::read).ok());  // a link inside the folder is followed
  EXPECT_FALSE(d.create("..\\NEW.TXT", 0, false).ok());
  EXPECT_EQ(d.create("LINK.TXT", 0, false).error(), Error::access_denied);
  EXPECT_EQ(d.create("link.txt", 0, true).error(), Error::file_exists);
  EXPECT_EQ(outside.read("SECRET.TXT"), "secret");
  EXPECT_FALSE(stdfs::exists(folder.path().parent_path() / "NEW.TXT"));
}

TEST_F(DriveFsTest, CanonicalNamesAndDevices) {
  folder.write("DIR/X.TXT", "");
  DriveFs d = mount();
  ASSERT_TRUE(d.change_directory("dir").ok());
  EXPECT_EQ(d.canonical("x.txt").value(), "\\DIR\\X.TXT");
  EXPECT_EQ(d.canonical("..\\longfilename.text").value(), "\\LONGFILE.TEX");
  EXPECT_EQ(d.canonical("*.txt").value(), "\\DIR\\????????.TXT");
  EXPECT_EQ(d.canonical("\\").value(), "\\");
  EXPECT_EQ(d.canonical("\\..").error(), Error::path_not_found);
  EXPECT_EQ(d.device_name("nul").value(), std::optional<std::string>("NUL"));
  EXPECT_EQ(d.device_name("\\DIR\\CON.TXT").value(), std::optional<std::string>("CON"));
  EXPECT_EQ(d.device_name("\\NODIR\\NUL").error(), Error::path_not_found);
  EXPECT_EQ(d.device_name("X.TXT").value(), std::nullopt);
}

TEST_F(DriveFsTest, ReadOnlyMountDeniesChanges) {
  folder.write("A.TXT", "a");
  DriveFs d = mount(MountOptions{.read_only = true});
  EXPECT_TRUE(d.open("A.TXT", Access::read).ok());
  EXPECT_EQ(d.open("A.TXT", Access::read_write).error(), Error::access_denied);
  EXPECT_EQ(d.create("B.TXT", 0, false).error(), Error::access_denied);
  EXPECT_EQ(d.remove("A.TXT").error(), Error::access_denied);
  EXPECT_EQ(d.make_directory("D").error(), Error::access_denied);
  EXPECT_FALSE(stdfs::exists(folder.path() / AttributeStore::file_name));
}

TEST_F(DriveFsTest, FaultsAreCriticalErrors) {
  folder.write("A.TXT", "a");
  DriveFs d = mount();
  auto open_before = d.open("A.TXT", Access::read_write);
  ASSERT_TRUE(open_before.ok());
  d.set_fault(Fault::not_ready);
  DirEntry e;
  EXPECT_EQ(d.open("A.TXT", Access::read).error(), Error::drive_not_ready);
  EXPECT_EQ(d.find_first("*.*", 0, e).error(), Error::drive_not_ready);
  EXPECT_EQ(d.free_space().error(), Error::drive_not_ready);
  uint8_t byte = 0;
  EXPECT_EQ(open_before.value()->read(0, {&byte, 1}).error(), Error::drive_not_ready);
  d.set_fault(Fault::write_protected);
  EXPECT_TRUE(d.open("A.TXT", Access::read).ok());
  EXPECT_EQ(d.create("QXTMP$$$.)0(", 0, true).error(), Error::write_protected);
  EXPECT_EQ(open_before.value()->write(0, {&byte, 1}).error(), Error::write_protected);
  d.set_fault(Fault::disk_full);
  EXPECT_EQ(d.free_space().value().free_clusters, 0);
  EXPECT_EQ(open_before.value()->write(0, {&byte, 1}).value(), 1u);  // inside the file: room
  EXPECT_EQ(open_before.value()->write(1, {&byte, 1}).value(), 0u);  // growing: none
  d.set_fault(Fault::none);
  EXPECT_EQ(open_before.value()->write(1, {&byte, 1}).value(), 1u);
}

TEST_F(DriveFsTest, QuotaGivesFreeSpaceAndShortWrites) {
  folder.write("OLD.DAT", std::string(1000, 'x'));
  DriveFs d = mount(MountOptions{.quota = 4096});
  DiskSpace space = d.free_space().value();
  EXPECT_EQ(space.bytes_per_sector, 512);
  EXPECT_EQ(uint32_t(space.total_clusters) * space.sectors_per_cluster * 512, 4096u);
  EXPECT_EQ(space.free_clusters * space.sectors_per_cluster * 512u, 3072u);  // rounded down
  auto f = d.create("NEW.DAT", 0, false);
  ASSERT_TRUE(f.ok());
  std::vector<uint8_t> data(5000, 'y');
  EXPECT_EQ(f.value()->write(0, data).value(), 3096u);  // stops where the space ends
  EXPECT_EQ(d.free_space().value().free_clusters, 0);
  ASSERT_TRUE(f.value()->close().ok());
  ASSERT_TRUE(d.remove("OLD.DAT").ok());
  EXPECT_EQ(d.free_space().value().free_clusters * 512u, 1000u / 512 * 512);
}

TEST_F(DriveFsTest, SetTimeTakesEffectAtClose) {
  DriveFs d = mount();
  auto f = d.create("T.TXT", 0, false);
  ASSERT_TRUE(f.ok());
  FileTime when{uint16_t(13 << 11 | 45 << 5 | 30 / 2), uint16_t((1999 - 1980) << 9 | 12 << 5 | 31)};
  ASSERT_TRUE(f.value()->set_time(when).ok());
  ASSERT_TRUE(f.value()->close().ok());
  auto again = d.open("T.TXT", Access::read);
  EXPECT_EQ(again.value()->time(), when);
}

// ---- HostFs ----

TEST(HostFsTest, HostRulesWithDosAnswers) {
  TempFolder folder;
  folder.write("Mixed Case Long Name.text", "data");
  HostFs h(folder.path());
  EXPECT_TRUE(h.open("Mixed Case Long Name.text", Access::read).ok());
  EXPECT_EQ(h.open("mixed case long name.text", Access::read).error(), Error::file_not_found);
  EXPECT_EQ(h.open("nodir/file", Access::read).error(), Error::path_not_found);
  EXPECT_EQ(h.open(folder.path().string(), Access::read).error(), Error::access_denied);
  auto null = h.open("/dev/null", Access::write);
  ASSERT_TRUE(null.ok());
  EXPECT_TRUE(null.value()->is_character_device());
  EXPECT_FALSE(h.open("Mixed Case Long Name.text", Access::read).value()->is_character_device());
  EXPECT_EQ(find_all(h, "*.text", 0), (std::vector<std::string>{"Mixed Case Long Name.text"}));
  EXPECT_EQ(h.canonical("a/../b").value(), (folder.path() / "b").string());
  ASSERT_TRUE(h.set_attributes("Mixed Case Long Name.text", attr::read_only).ok());
  EXPECT_EQ(h.attributes("Mixed Case Long Name.text").value() & attr::read_only,
            ::geteuid() == 0 ? 0 : attr::read_only);
}

}  // namespace
