// Handles and files through the typed calls: create, open, read, write, seek, close, the job
// file table and the system file table, inheritance, names, times, devices.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/process.h"
#include "dos/api/structures.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using dos::Error;
using dos::SeekOrigin;
using Files = IoTest;

uint16_t put(Body& b, std::string_view text, size_t at = 0) {
  std::memcpy(b.data + at, text.data(), text.size());
  return uint16_t(text.size());
}

std::string got(Body& b, uint16_t n, size_t at = 0) {
  return std::string(reinterpret_cast<char*>(b.data + at), n);
}

TEST_F(Files, CreateWriteSeekReadAndTruncate) {
  run([](Body& b) {
    auto h = dos::create(b.name("OUT.TXT"));
    EXPECT_TRUE(h.ok());
    EXPECT_EQ(dos::write(*h, b.data, put(b, "hello world")).value(), 11);
    EXPECT_EQ(dos::seek(*h, 6, SeekOrigin::start).value(), 6u);
    EXPECT_EQ(dos::read(*h, b.data + 100, 50).value(), 5);
    EXPECT_EQ(got(b, 5, 100), "world");
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::end).value(), 11u);
    EXPECT_EQ(dos::seek(*h, -6, SeekOrigin::current).value(), 5u);
    EXPECT_TRUE(dos::truncate(*h).ok());  // a write of 0 bytes ends the file here
    EXPECT_TRUE(dos::close(*h).ok());
    EXPECT_EQ(dos::close(*h).error(), Error::invalid_handle);

    auto r = dos::open(b.name("out.txt"), dos::open_mode::read);
    EXPECT_EQ(dos::read(*r, b.data, 100).value(), 5);
    EXPECT_EQ(dos::write(*r, b.data, 1).error(), Error::access_denied);
    // Before the start of the file: the seek is allowed, the read is not.
    EXPECT_EQ(dos::seek(*r, -10, SeekOrigin::start).value(), 0xFFFFFFF6u);
    EXPECT_EQ(dos::read(*r, b.data, 1).error(), Error::access_denied);
    auto w = dos::open(b.name("OUT.TXT"), dos::open_mode::write);
    EXPECT_EQ(dos::read(*w, b.data, 1).error(), Error::access_denied);
    EXPECT_EQ(dos::open(b.name("OUT.TXT"), 3).error(), Error::invalid_access);
    EXPECT_EQ(dos::open(b.name("NONE.TXT"), 0).error(), Error::file_not_found);
    EXPECT_EQ(dos::open(b.name("NODIR\\X.TXT"), 0).error(), Error::path_not_found);
    EXPECT_EQ(dos::open(b.name("Q:\\X.TXT"), 0).error(), Error::path_not_found);
    return 0;
  });
  EXPECT_EQ(folder.read("OUT.TXT"), "hello");
}

TEST_F(Files, NoNameReachesOutsideTheDrivesFolder) {
  TempFolder outside;
  outside.write("SECRET.TXT", "secret");
  std::filesystem::create_directory_symlink(outside.path(), folder.path() / "OUT");
  folder.write("SUB/IN.TXT", "in");
  std::string sibling = outside.path().filename().string();
  run([&sibling](Body& b) {
    EXPECT_TRUE(dos::change_directory(b.name("SUB")).ok());
    for (const std::string& name : std::vector<std::string>{
             "C:..\\..\\" + sibling + "\\SECRET.TXT", "C:\\..\\SECRET.TXT",
             "..\\..\\..\\SECRET.TXT", "C:\\OUT\\SECRET.TXT", "/OUT/SECRET.TXT"}) {
      EXPECT_FALSE(dos::open(b.name(name), 0).ok()) << name;
      EXPECT_FALSE(dos::create(b.name(name)).ok()) << name;
    }
    EXPECT_TRUE(dos::open(b.name("C:IN.TXT"), 0).ok());  // drive-relative: the current directory
    EXPECT_EQ(dos::change_directory(b.name("C:..\\..")).error(), Error::path_not_found);
    return 0;
  });
  EXPECT_EQ(outside.read("SECRET.TXT"), "secret");
}

TEST_F(Files, TwentyHandlesAndSharedPositions) {
  folder.write("DATA.TXT", "0123456789");
  run([](Body& b) {
    // Handles 0 to 4 are taken by the standard devices: fifteen are left.
    uint16_t last = 0;
    for (int i = 0; i < 15; ++i) {
      auto h = dos::open(b.name("NUL"), dos::open_mode::read_write);
      EXPECT_TRUE(h.ok()) << i;
      last = *h;
    }
    EXPECT_EQ(last, 19);
    EXPECT_EQ(dos::open(b.name("NUL"), 0).error(), Error::too_many_open_files);
    EXPECT_EQ(dos::close(20).error(), Error::invalid_handle);
    for (uint16_t h = 5; h < 20; ++h) EXPECT_TRUE(dos::close(h).ok());

    // A duplicate shares the position of its original.
    auto h = dos::open(b.name("DATA.TXT"), dos::open_mode::read);
    auto d = dos::duplicate(*h);
    EXPECT_EQ(dos::read(*h, b.data, 3).value(), 3);
    EXPECT_EQ(dos::seek(*d, 0, SeekOrigin::current).value(), 3u);
    EXPECT_TRUE(dos::close(*h).ok());
    EXPECT_EQ(dos::read(*d, b.data, 3).value(), 3);  // still open through the duplicate
    EXPECT_EQ(got(b, 3), "345");

    // Standard output made to refer to a file.
    auto out = dos::create(b.name("STDOUT.TXT"));
    auto saved = dos::duplicate(dos::stdout_handle);
    EXPECT_TRUE(dos::force_duplicate(*out, dos::stdout_handle).ok());
    EXPECT_EQ(dos::write_text(dos::stdout_handle, b.name("redirected")).value(), 10);
    EXPECT_TRUE(dos::force_duplicate(*saved, dos::stdout_handle).ok());
    EXPECT_EQ(dos::write_text(dos::stdout_handle, b.name("on screen")).value(), 9);
    return 0;
  });
  EXPECT_EQ(folder.read("STDOUT.TXT"), "redirected");
  EXPECT_EQ(console(), "on screen");
}

TEST_F(Files, ChildrenInheritHandlesUnlessAskedNotTo) {
  run(
      [](Body& b) {
        auto shared = dos::create(b.name("SHARED.TXT"));
        EXPECT_EQ(*shared, 5);
        auto own =
            dos::open(b.name("SHARED.TXT"), dos::open_mode::read | dos::open_mode::no_inherit);
        EXPECT_EQ(*own, 6);
        EXPECT_EQ(dos::write(*shared, b.data, put(b, "parent,")).value(), 7);
        dos::Status child = b.exec_child();
        EXPECT_TRUE(child.ok()) << child.error_code();
        // The child's write moved the shared position; its end closed only its own handles.
        EXPECT_EQ(dos::seek(*shared, 0, SeekOrigin::current).value(), 12u);
        EXPECT_EQ(dos::write(*shared, b.data, put(b, ",again")).value(), 6);
        return 0;
      },
      [](Body& b) {
        EXPECT_EQ(dos::get_device_info(6).error(), Error::invalid_handle);
        EXPECT_EQ(dos::write(5, b.data, put(b, "child")).value(), 5);
        EXPECT_EQ(dos::write(dos::stdout_handle, b.data, put(b, "child on CON")).value(), 12);
        return 7;  // leaves handle 5 open: the end of the process closes it
      });
  EXPECT_EQ(folder.read("SHARED.TXT"), "parent,child,again");
  EXPECT_EQ(console(), "child on CON");
}

TEST_F(Files, NamesAttributesAndTimes) {
  folder.write("A.TXT", "a");
  folder.write("DIR/B.TXT", "b");
  run([](Body& b) {
    EXPECT_EQ(dos::get_attributes(b.name("A.TXT")).value(), dos::attr::archive);
    EXPECT_EQ(dos::get_attributes(b.name("DIR")).value(), dos::attr::directory);
    EXPECT_TRUE(dos::set_attributes(b.name("A.TXT"), dos::attr::read_only).ok());
    EXPECT_EQ(dos::open(b.name("A.TXT"), dos::open_mode::write).error(), Error::access_denied);
    EXPECT_EQ(dos::remove(b.name("A.TXT")).error(), Error::access_denied);
    EXPECT_EQ(dos::create(b.name("A.TXT")).error(), Error::access_denied);
    EXPECT_TRUE(dos::set_attributes(b.name("A.TXT"), 0).ok());
    EXPECT_TRUE(dos::rename(b.name("A.TXT"), b.other("DIR\\C.TXT")).ok());
    EXPECT_EQ(dos::get_attributes(b.name("A.TXT")).error(), Error::file_not_found);
    EXPECT_EQ(dos::rename(b.name("DIR\\C.TXT"), b.other("DIR\\B.TXT")).error(),
              Error::access_denied);
    EXPECT_EQ(dos::rename(b.name("DIR\\C.TXT"), b.other("Z:\\C.TXT")).error(),
              Error::not_same_device);
    EXPECT_EQ(dos::remove(b.name("DIR\\NONE.TXT")).error(), Error::file_not_found);
    EXPECT_TRUE(dos::remove(b.name("DIR\\C.TXT")).ok());
    EXPECT_EQ(dos::create_new(b.name("DIR\\B.TXT")).error(), Error::file_exists);

    auto h = dos::open(b.name("DIR\\B.TXT"), dos::open_mode::read_write);
    dos::FileTime when{uint16_t(10 << 11 | 30 << 5 | 4), uint16_t(19 << 9 | 3 << 5 | 15)};
    EXPECT_TRUE(dos::set_file_time(*h, when).ok());
    EXPECT_EQ(dos::get_file_time(*h).value().date, when.date);
    EXPECT_TRUE(dos::close(*h).ok());
    auto again = dos::open(b.name("DIR\\B.TXT"), 0);
    EXPECT_EQ(dos::get_file_time(*again).value().time, when.time);

    // A temporary name is made in the directory given, and written back.
    std::strcpy(b.name_buffer, "C:\\DIR\\");
    auto t = dos::create_temp(b.name_buffer);
    EXPECT_TRUE(t.ok());
    EXPECT_EQ(std::strlen(b.name_buffer), 15u);
    EXPECT_TRUE(dos::close(*t).ok());
    EXPECT_TRUE(dos::remove(b.name_buffer).ok());
    return 0;
  });
  EXPECT_FALSE(folder.exists("A.TXT"));
}

TEST_F(Files, FindFirstAndNextFillTheFindRecord) {
  folder.write("ALPHA.TXT", "12345");
  folder.write("BETA.DAT", "");
  folder.write("SUB/GAMMA.TXT", "");
  folder.write("long file name.txt", "");
  run([](Body& b) {
    EXPECT_EQ(dos::get_dta(), (dos::FarPtr{0x80, b.psp}));
    dos::set_dta(dos::far_of(b.dta));
    EXPECT_TRUE(dos::set_attributes(b.name("BETA.DAT"), dos::attr::hidden).ok());
    dos::FindRecord record(dos::far_of(b.dta));
    auto found_name = [&b] { return std::string(reinterpret_cast<char*>(b.dta + 0x1E)); };

    EXPECT_TRUE(dos::find_first(b.name("*.TXT"), 0).ok());
    EXPECT_EQ(found_name(), "ALPHA.TXT");
    EXPECT_EQ(record.file_size(), 5u);
    EXPECT_EQ(record.attribute(), dos::attr::archive);
    EXPECT_NE(record.date(), 0);
    EXPECT_EQ(dos::find_next().error(), Error::no_more_files);

    std::vector<std::string> all;
    for (auto s = dos::find_first(b.name("*.*"), 0x16); s.ok(); s = dos::find_next()) {
      all.push_back(found_name());
    }
    EXPECT_EQ(all, (std::vector<std::string>{"ALPHA.TXT", "BETA.DAT", "SUB"}));
    all.clear();
    for (auto s = dos::find_first(b.name("SUB\\*.*"), 0x10); s.ok(); s = dos::find_next()) {
      all.push_back(found_name());
    }
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "GAMMA.TXT"}));

    EXPECT_EQ(dos::find_first(b.name("*.ZZZ"), 0).error(), Error::no_more_files);
    EXPECT_EQ(dos::find_first(b.name("NODIR\\*.*"), 0).error(), Error::path_not_found);
    // A device is found by name in any directory.
    EXPECT_TRUE(dos::find_first(b.name("SUB\\CON"), 0).ok());
    EXPECT_EQ(found_name(), "CON");
    EXPECT_EQ(record.attribute(), 0x40);
    EXPECT_EQ(dos::find_next().error(), Error::no_more_files);
    // A double-byte character whose trail byte is 5Ch is part of the name, not a separator:
    // this name is no device.
    EXPECT_EQ(dos::find_first(b.name("\x83\x5C"
                                     "CON"),
                              0)
                  .error(),
              Error::file_not_found);
    return 0;
  });
}

TEST_F(Files, DeviceInformationAndTheCookedConsole) {
  folder.write("F.TXT", "");
  run([](Body& b) {
    EXPECT_EQ(dos::get_device_info(dos::stdin_handle).value(), 0x80D3);
    EXPECT_EQ(dos::get_device_info(dos::stdout_handle).value(), 0x80D3);
    EXPECT_EQ(dos::get_device_info(dos::stdaux_handle).value(), 0x80C0);
    EXPECT_EQ(dos::get_device_info(dos::stdprn_handle).value(), 0xA8C0);
    auto nul = dos::open(b.name("c:\\nul"), dos::open_mode::read_write);
    EXPECT_EQ(dos::get_device_info(*nul).value(), 0x8084);
    EXPECT_EQ(dos::open(b.name("NODIR\\NUL"), 0).error(), Error::path_not_found);
    auto f = dos::open(b.name("F.TXT"), dos::open_mode::read_write);
    EXPECT_EQ(dos::get_device_info(*f).value(), 0x0042);  // drive C, not written
    EXPECT_EQ(dos::write(*f, b.data, put(b, "x")).value(), 1);
    EXPECT_EQ(dos::get_device_info(*f).value(), 0x0002);
    EXPECT_EQ(dos::set_raw_mode(*f, true).error(), Error::invalid_function);

    // Cooked, the console stops at a Ctrl-Z and reports the short count; raw, it does not.
    EXPECT_EQ(dos::write(dos::stdout_handle, b.data,
                         put(b,
                             "AB\x1A"
                             "C"))
                  .value(),
              2);
    EXPECT_TRUE(dos::set_raw_mode(dos::stdout_handle, true).ok());
    EXPECT_EQ(dos::get_device_info(dos::stdout_handle).value(), 0x80F3);
    EXPECT_EQ(dos::get_device_info(dos::stdin_handle).value(), 0x80F3);  // the same CON entry
    EXPECT_EQ(dos::write(dos::stdout_handle, b.data,
                         put(b,
                             "DE\x1A"
                             "F"))
                  .value(),
              4);
    EXPECT_TRUE(dos::set_raw_mode(dos::stdout_handle, false).ok());
    EXPECT_EQ(dos::get_device_info(dos::stdout_handle).value(), 0x80D3);
    EXPECT_EQ(dos::get_device_info(99).error(), Error::invalid_handle);

    // Input status: a file at its end has none, the console when no key waits has none.
    dos::Regs r{};
    r.ax = 0x4406;
    r.bx = *f;
    dos::intr(0x21, r);
    EXPECT_EQ(r.al, 0x00);
    EXPECT_TRUE(dos::seek(*f, 0, SeekOrigin::start).ok());
    r.ax = 0x4406;
    dos::intr(0x21, r);
    EXPECT_EQ(r.al, 0xFF);
    r.ax = 0x4406;
    r.bx = dos::stdin_handle;
    dos::intr(0x21, r);
    EXPECT_EQ(r.al, 0x00);
    return 0;
  });
  EXPECT_EQ(console(),
            "ABDE\x1A"
            "F");
}

TEST_F(Files, MediaIdOfADrive) {
  run([](Body& b) {
    EXPECT_TRUE(dos::get_media_id(3, b.media).ok());
    EXPECT_EQ(std::string(b.media.fs_type, 8), "FAT16   ");
    b.media.serial = 0x1234ABCD;
    EXPECT_TRUE(dos::set_media_id(0, b.media).ok());
    b.media.serial = 0;
    EXPECT_TRUE(dos::get_media_id(0, b.media).ok());
    EXPECT_EQ(b.media.serial, 0x1234ABCDu);
    EXPECT_EQ(dos::get_media_id(7, b.media).error(), Error::invalid_drive);
    return 0;
  });
}

class FilesDos3 : public IoTest {
 protected:
  FilesDos3() : IoTest(vm::Settings{.dos_version = {3, 30}}) {}
};

TEST_F(FilesDos3, NoMediaIdBeforeDos4) {
  run([](Body& b) {
    EXPECT_EQ(dos::get_media_id(0, b.media).error(), Error::invalid_function);
    return 0;
  });
}

}  // namespace
}  // namespace vm_files_test
