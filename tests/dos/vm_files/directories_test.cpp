// Drives and directories: current drive and directory, making and removing directories, free
// space, canonical names and name parsing into an FCB.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/api/files.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using dos::Error;

class Directories : public IoTest {
 protected:
  Directories() {
    io().mount('D', std::make_unique<vm::fs::DriveFs>(
                        vm::fs::MountOptions{.folder = other.path(), .quota = 64 * 1024}));
  }
  TempFolder other;
};

std::string text(const char* s) {
  return std::string(s);
}

TEST_F(Directories, CurrentDriveAndDirectory) {
  run([](Body& b) {
    EXPECT_EQ(dos::get_drive(), 2);
    EXPECT_EQ(dos::set_drive(25), 26);  // Z: and the number of drive letters
    EXPECT_EQ(dos::get_drive(), 25);
    dos::set_drive(6);  // G: does not exist: the drive stays
    EXPECT_EQ(dos::get_drive(), 25);
    dos::set_drive(2);

    EXPECT_TRUE(dos::make_directory(b.name("C:\\WORK")).ok());
    EXPECT_TRUE(dos::make_directory(b.name("work\\inner")).ok());
    EXPECT_EQ(dos::make_directory(b.name("WORK")).error(), Error::access_denied);
    EXPECT_EQ(dos::make_directory(b.name("NONE\\X")).error(), Error::path_not_found);
    EXPECT_TRUE(dos::change_directory(b.name("work/inner")).ok());
    EXPECT_TRUE(dos::get_current_directory(0, b.other_buffer).ok());
    EXPECT_EQ(text(b.other_buffer), "WORK\\INNER");
    EXPECT_TRUE(dos::change_directory(b.name("..")).ok());
    EXPECT_TRUE(dos::get_current_directory(3, b.other_buffer).ok());
    EXPECT_EQ(text(b.other_buffer), "WORK");
    EXPECT_TRUE(dos::get_current_directory(4, b.other_buffer).ok());
    EXPECT_EQ(text(b.other_buffer), "");
    EXPECT_EQ(dos::get_current_directory(7, b.other_buffer).error(), Error::invalid_drive);

    // Only a drive: selected by its letter elsewhere, but no directory to change to.
    EXPECT_EQ(dos::change_directory(b.name("D:")).error(), Error::path_not_found);
    EXPECT_EQ(dos::change_directory(b.name("\\NONE")).error(), Error::path_not_found);
    EXPECT_TRUE(dos::change_directory(b.name("D:\\")).ok());  // D's own current directory
    EXPECT_EQ(dos::get_drive(), 2);

    EXPECT_EQ(dos::remove_directory(b.name("\\WORK")).error(), Error::current_directory);
    EXPECT_EQ(dos::remove_directory(b.name("INNER\\..\\..\\WORK")).error(),
              Error::current_directory);
    EXPECT_TRUE(dos::change_directory(b.name("\\")).ok());
    EXPECT_EQ(dos::remove_directory(b.name("WORK")).error(), Error::access_denied);  // not empty
    EXPECT_TRUE(dos::remove_directory(b.name("WORK\\INNER")).ok());
    EXPECT_TRUE(dos::remove_directory(b.name("WORK")).ok());
    EXPECT_EQ(dos::remove_directory(b.name("WORK")).error(), Error::path_not_found);
    return 0;
  });
  EXPECT_FALSE(folder.exists("WORK"));
}

TEST_F(Directories, FreeSpaceFromTheQuota) {
  other.write("USED.DAT", std::string(8192, 'x'));
  run([](Body&) {
    auto d = dos::disk_free(4);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(d.value().bytes_per_sector, 512);
    EXPECT_EQ(uint32_t(d.value().total_clusters) * d.value().cluster_bytes(), 65536u);
    EXPECT_EQ(d.value().free_bytes(), 65536u - 8192u);
    EXPECT_TRUE(dos::disk_free(0).ok());
    EXPECT_EQ(dos::disk_free(9).error(), Error::invalid_drive);
    return 0;
  });
}

TEST_F(Directories, CanonicalNames) {
  folder.write("SUB/X.TXT", "");
  run([](Body& b) {
    EXPECT_TRUE(dos::change_directory(b.name("SUB")).ok());
    struct Case {
      const char* in;
      const char* out;
    } cases[] = {
        {"x.txt", "C:\\SUB\\X.TXT"},
        {"..\\longname.text", "C:\\LONGNAME.TEX"},
        {"d:new.txt", "D:\\NEW.TXT"},
        {"*.TXT", "C:\\SUB\\????????.TXT"},
        {"C:\\", "C:\\"},
        {"con", "C:/CON"},
        {"/sub/./x.txt", "C:\\SUB\\X.TXT"},
    };
    for (const Case& c : cases) {
      EXPECT_TRUE(dos::canonical_name(b.name(c.in), b.other_buffer).ok()) << c.in;
      EXPECT_EQ(text(b.other_buffer), c.out) << c.in;
    }
    EXPECT_EQ(dos::canonical_name(b.name("Q:\\"), b.other_buffer).error(), Error::invalid_drive);
    return 0;
  });
}

TEST_F(Directories, NameParsingIntoAnFcb) {
  run([](Body& b) {
    struct Case {
      const char* text;
      uint8_t flags;
      uint8_t code;
      const char* fcb;  // drive byte as a digit, then the 11 name bytes
      uint16_t stop;
    } cases[] = {
        {"FILE.TXT", 0, 0x00, "0FILE    TXT", 8},
        {"file.txt rest", 0, 0x00, "0FILE    TXT", 8},  // characters left after the name
        {"*.TXT", 0, 0x01, "0????????TXT", 5},
        {"A?.*", 0, 0x01, "0A?      ???", 4},
        {"C:X", 0, 0x00, "3X          ", 3},
        {"Q:FILE", 0, 0xFF, "AFILE       ", 6},  // drive 17
        {"  ,NAME", 1, 0x00, "0NAME       ", 7},
        {"LONGFILENAME.EXTRA", 0, 0x00, "0LONGFILEEXT", 18},
        {"\x95\x5c\x83\x61.txt", 0, 0x00, "0\x95\x5c\x83\x61    TXT", 8},  // 表ャ: pairs kept whole
    };
    for (const Case& c : cases) {
      std::memset(b.data, 0, 64);
      std::strcpy(reinterpret_cast<char*>(b.data), c.text);
      dos::ParseAnswer a =
          dos::parse_fcb_name(dos::far_of(b.data), dos::far_of(b.data + 64), c.flags);
      EXPECT_EQ(a.code, c.code) << c.text;
      std::string fcb(reinterpret_cast<char*>(b.data + 64), 12);
      fcb[0] = char('0' + fcb[0]);
      EXPECT_EQ(fcb, c.fcb) << c.text;
      EXPECT_EQ(a.stop.off - dos::far_of(b.data).off, c.stop) << c.text;
    }
    return 0;
  });
}

}  // namespace
}  // namespace vm_files_test
