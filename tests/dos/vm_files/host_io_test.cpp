// The host file system reads ahead and holds writes back; programs must see the same file as
// with a system call per DOS call: through one handle, its duplicate and a second open, after
// seeks back, in the size at the end, after a cut, and with a write that fails on the host.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/api/files.h"
#include "dos/vm/fs/host_fs.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using dos::SeekOrigin;
namespace open_mode = dos::open_mode;

class HostIo : public IoTest {
 protected:
  HostIo() { io().use_host_rules(std::make_unique<vm::fs::HostFs>(folder.path())); }
};

// Bytes that differ at every position, so a piece in the wrong place shows.
void fill_pattern(uint8_t* out, size_t count, size_t from) {
  for (size_t i = 0; i < count; ++i) out[i] = uint8_t((from + i) * 7 + 1);
}

std::string pattern(size_t count, size_t from = 0) {
  std::string s(count, '\0');
  fill_pattern(reinterpret_cast<uint8_t*>(s.data()), count, from);
  return s;
}

std::string text_of(const uint8_t* bytes, size_t count) {
  return std::string(reinterpret_cast<const char*>(bytes), count);
}

TEST_F(HostIo, OneHandleAndItsDuplicateSeeEveryWrite) {
  std::string host_after_close;
  run([&](Body& b) {
    auto h = dos::create(b.name("out.bin"));
    EXPECT_TRUE(h.ok());
    // Small sequential writes, as TKT makes them, then a gap beyond the end.
    for (size_t at = 0; at < 3000; at += 100) {
      fill_pattern(b.data, 100, at);
      EXPECT_EQ(dos::write(*h, b.data, 100).value(), 100);
    }
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::end).value(), 3000u);
    EXPECT_EQ(dos::seek(*h, 3100, SeekOrigin::start).value(), 3100u);
    fill_pattern(b.data, 10, 3100);
    EXPECT_EQ(dos::write(*h, b.data, 10).value(), 10);
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::end).value(), 3110u);

    // Seek back and overwrite, then read through the duplicate (it shares the position).
    EXPECT_EQ(dos::seek(*h, 1000, SeekOrigin::start).value(), 1000u);
    std::memcpy(b.data, "OVERWRITE", 9);
    EXPECT_EQ(dos::write(*h, b.data, 9).value(), 9);
    auto d = dos::duplicate(*h);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(dos::seek(*d, 995, SeekOrigin::start).value(), 995u);
    EXPECT_EQ(dos::read(*d, b.data, 20).value(), 20);
    EXPECT_EQ(text_of(b.data, 20), pattern(5, 995) + "OVERWRITE" + pattern(6, 1009));
    EXPECT_EQ(dos::seek(*d, 3000, SeekOrigin::start).value(), 3000u);
    EXPECT_EQ(dos::read(*d, b.data, 200).value(), 110);
    EXPECT_EQ(text_of(b.data, 110), std::string(100, '\0') + pattern(10, 3100));

    // Read ahead, then a write inside what was read ahead: the next read sees the write.
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::start).value(), 0u);
    EXPECT_EQ(dos::read(*h, b.data, 10).value(), 10);
    std::memcpy(b.data, "AB", 2);
    EXPECT_EQ(dos::write(*h, b.data, 2).value(), 2);
    EXPECT_EQ(dos::seek(*d, 8, SeekOrigin::start).value(), 8u);
    EXPECT_EQ(dos::read(*h, b.data, 6).value(), 6);
    EXPECT_EQ(text_of(b.data, 6), pattern(2, 8) + "AB" + pattern(2, 12));

    // A write of nothing cuts the file; the size and a later read agree with it.
    EXPECT_EQ(dos::seek(*h, 2000, SeekOrigin::start).value(), 2000u);
    fill_pattern(b.data, 50, 2000);
    EXPECT_EQ(dos::write(*h, b.data, 50).value(), 50);
    EXPECT_TRUE(dos::truncate(*h).ok());
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::end).value(), 2050u);
    EXPECT_EQ(dos::seek(*h, 2040, SeekOrigin::start).value(), 2040u);
    EXPECT_EQ(dos::read(*h, b.data, 100).value(), 10);
    // A cut inside what was read ahead.
    EXPECT_EQ(dos::seek(*h, 2045, SeekOrigin::start).value(), 2045u);
    EXPECT_TRUE(dos::truncate(*h).ok());
    EXPECT_EQ(dos::seek(*h, 2040, SeekOrigin::start).value(), 2040u);
    EXPECT_EQ(dos::read(*h, b.data, 8).value(), 5);

    // Closing one of two handles writes what is held back, closing the last one too.
    EXPECT_EQ(dos::seek(*h, 0, SeekOrigin::end).value(), 2045u);
    std::memcpy(b.data, "END", 3);
    EXPECT_EQ(dos::write(*h, b.data, 3).value(), 3);
    EXPECT_TRUE(dos::close(*d).ok());
    EXPECT_EQ(folder.read("out.bin").size(), 2048u);
    EXPECT_TRUE(dos::close(*h).ok());
    host_after_close = folder.read("out.bin");
    return 0;
  });
  std::string expected = pattern(3000);
  expected.replace(1000, 9, "OVERWRITE");
  expected.replace(10, 2, "AB");
  expected = expected.substr(0, 2045) + "END";
  EXPECT_EQ(host_after_close, expected);
}

TEST_F(HostIo, SecondOpenAndSearchSeeTheFirstOpensWrites) {
  run([&](Body& b) {
    auto w = dos::create(b.name("shared.bin"));
    fill_pattern(b.data, 500, 0);
    EXPECT_EQ(dos::write(*w, b.data, 500).value(), 500);

    // A search reports the size the program wrote.
    dos::set_dta(dos::far_of(b.dta));
    EXPECT_TRUE(dos::find_first(b.name("shared.bin"), 0).ok());
    EXPECT_EQ(b.dta[0x1A] | b.dta[0x1B] << 8, 500);

    auto r = dos::open(b.name("shared.bin"), open_mode::read);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(dos::read(*r, b.data, 1000).value(), 500);
    EXPECT_EQ(text_of(b.data, 500), pattern(500));
    // Writes after the second open reach it too, and its reads ahead do not hide them.
    EXPECT_EQ(dos::seek(*w, 100, SeekOrigin::start).value(), 100u);
    std::memcpy(b.data, "NEW", 3);
    EXPECT_EQ(dos::write(*w, b.data, 3).value(), 3);
    EXPECT_EQ(dos::seek(*r, 98, SeekOrigin::start).value(), 98u);
    EXPECT_EQ(dos::read(*r, b.data, 7).value(), 7);
    EXPECT_EQ(text_of(b.data, 7), pattern(2, 98) + "NEW" + pattern(2, 103));
    EXPECT_EQ(dos::seek(*r, 0, SeekOrigin::end).value(), 500u);
    EXPECT_TRUE(dos::close(*w).ok());
    EXPECT_TRUE(dos::close(*r).ok());

    // A create over an open file cuts it after what that open held back.
    auto first = dos::create(b.name("again.bin"));
    EXPECT_EQ(dos::write(*first, b.data, 300).value(), 300);
    auto second = dos::create(b.name("again.bin"));
    EXPECT_EQ(dos::write(*second, b.data, 7).value(), 7);
    EXPECT_TRUE(dos::close(*second).ok());
    EXPECT_TRUE(dos::close(*first).ok());
    return 0;
  });
  EXPECT_EQ(folder.read("again.bin").size(), 7u);
}

// A host file system that really runs full: a small tmpfs over the test's folder (mounting
// needs root).
class FullHostDisk : public HostIo {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || ::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "cannot mount a small tmpfs here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount(folder.path().c_str());
  }

 private:
  bool mounted_ = false;
};

TEST_F(FullHostDisk, AFailedWriteIsNeverAnsweredAsSuccess) {
  uint32_t answered_written = 0;  // what the writes answered before the first failure
  bool write_failed = false;
  bool close_failed = false;
  run([&](Body& b) {
    auto h = dos::create(b.name("big.bin"));
    EXPECT_TRUE(h.ok());
    for (uint32_t at = 0; at < 256 * 1024; at += 1024) {
      fill_pattern(b.data, 1024, at);
      auto n = dos::write(*h, b.data, 1024);
      if (n) answered_written += n.value();
      if (!n || n.value() < 1024) {
        write_failed = true;
        break;
      }
    }
    close_failed = !dos::close(*h).ok();
    return 0;
  });
  std::string on_disk = folder.read("big.bin");
  EXPECT_TRUE(write_failed);
  EXPECT_LT(answered_written, 256u * 1024);
  // Everything answered as written is on the disk, or the close answered the error.
  if (!close_failed) EXPECT_GE(on_disk.size(), answered_written);
  EXPECT_EQ(on_disk, pattern(on_disk.size()));
}

TEST_F(FullHostDisk, WritesLostWithAFileLeftOpenAreReported) {
  folder.write("filler.bin", std::string(60 * 1024, 'f'));
  uint32_t answered_written = 0;
  run([&](Body& b) {
    auto h = dos::create(b.name("left-open.bin"));
    for (int i = 0; i < 16; ++i) {
      auto n = dos::write(*h, b.data, 1024);
      if (n) answered_written += n.value();
    }
    return 0;  // ends without closing, as a careless program does
  });
  if (folder.read("left-open.bin").size() < answered_written) {
    EXPECT_NE(diagnostics.find("could not be written"), std::string::npos) << diagnostics;
  }
  EXPECT_LT(folder.read("left-open.bin").size(), 16u * 1024) << "the disk did not run full";
}

}  // namespace
}  // namespace vm_files_test
