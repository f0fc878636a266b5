// What a batch tool asking about a disk gets from the machine: the critical-error code of every
// injected fault on every kind of disk call, the extended error (59h) during and after the
// critical error, the volume serial number given at mount, and free space by the quota.
#include <gtest/gtest.h>

#include <functional>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/system.h"
#include "machine_harness.h"
#include "vm/folder_drive.h"

namespace vm_files_test {
namespace {

using dos::Error;
using vm::fs::Fault;

constexpr uint8_t answer_fail = 3;

class Disks : public IoTest {
 protected:
  explicit Disks(vm::fs::MountOptions a = {}) {
    a.folder = floppy.path();
    drive_a = &test_vm::mount_folder(machine, 'A', a);
  }
  ~Disks() override { critical_hook = nullptr; }
  TempFolder floppy;
  vm::fs::DriveFs* drive_a;
};

// One disk call on drive A: the DOS error it ends with.
using DiskCall = std::function<Error(Body&)>;

Error open_existing(Body& b) {
  return dos::open(b.name("A:\\OLD.TXT"), dos::open_mode::read).error();
}
Error create_new_file(Body& b) {
  return dos::create_new(b.name("A:\\QXTMP$$$.)0(")).error();
}
Error write_to_file(Body& b) {
  auto h = dos::create(b.name("A:\\GROW.TXT"));
  if (!h) return h.error();
  auto n = dos::write(*h, b.data, 100);
  dos::close(*h);
  if (!n) return n.error();
  return n.value() == 100 ? Error::none : Error::disk_full;  // a short count
}
Error free_space(Body&) {
  return dos::disk_free(1).error();
}
Error read_serial(Body& b) {
  return dos::get_media_id(1, b.media).error();
}
Error write_serial(Body& b) {
  b.media = dos::MediaId{0,
                         0x12345678,
                         {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '},
                         {'F', 'A', 'T', '1', '6', ' ', ' ', ' '}};
  return dos::set_media_id(1, b.media).error();
}
Error change_directory(Body& b) {
  return dos::change_directory(b.name("A:\\")).error();
}

struct FaultCase {
  const char* what;
  Fault fault;
  DiskCall call;
  // What the INT 24h handler sees ("" when it is not called) and what 59h says inside it.
  const char* critical;
  Error during;
  Error after;  // what the call ends with when the handler answers fail
};

TEST_F(Disks, EveryFaultReachesInt24WithItsCode) {
  // AH: 1Eh for a read of the data area, 1Fh for a write; fail and retry allowed.
  const FaultCase cases[] = {
      {"not ready, open", Fault::not_ready, open_existing, "int24 ah=30 al=0 di=2",
       Error::drive_not_ready, Error::fail_on_int24},
      {"not ready, create", Fault::not_ready, create_new_file, "int24 ah=31 al=0 di=2",
       Error::drive_not_ready, Error::fail_on_int24},
      {"not ready, free space", Fault::not_ready, free_space, "int24 ah=30 al=0 di=2",
       Error::drive_not_ready, Error::invalid_drive},  // 36h answers only AX = FFFFh
      {"not ready, serial", Fault::not_ready, read_serial, "int24 ah=30 al=0 di=2",
       Error::drive_not_ready, Error::fail_on_int24},
      {"not ready, directory", Fault::not_ready, change_directory, "int24 ah=30 al=0 di=2",
       Error::drive_not_ready, Error::fail_on_int24},
      {"invalid unit, open", Fault::invalid_unit, open_existing, "int24 ah=30 al=0 di=1",
       Error::unknown_unit, Error::fail_on_int24},
      {"invalid unit, create", Fault::invalid_unit, create_new_file, "int24 ah=31 al=0 di=1",
       Error::unknown_unit, Error::fail_on_int24},
      {"invalid unit, serial", Fault::invalid_unit, read_serial, "int24 ah=30 al=0 di=1",
       Error::unknown_unit, Error::fail_on_int24},
      {"write-protected, create", Fault::write_protected, create_new_file, "int24 ah=31 al=0 di=0",
       Error::write_protected, Error::fail_on_int24},
      {"write-protected, set serial", Fault::write_protected, write_serial, "int24 ah=31 al=0 di=0",
       Error::write_protected, Error::fail_on_int24},
      {"write-protected, open", Fault::write_protected, open_existing, "", Error::none,
       Error::none},
      {"write-protected, free space", Fault::write_protected, free_space, "", Error::none,
       Error::none},
      // A full disk is no critical error: the file is made, its writes come up short.
      {"disk full, create", Fault::disk_full, create_new_file, "", Error::none, Error::none},
      {"disk full, write", Fault::disk_full, write_to_file, "", Error::none, Error::disk_full},
  };
  floppy.write("OLD.TXT", "old");
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.lines.clear();
    std::filesystem::remove(floppy.path() / "QXTMP$$$.)0(");
    drive_a->set_fault(c.fault);
    Error during = Error::none;
    critical_hook = [&] {
      dos::put_char('.');  // a console call of the handler leaves the error as it is
      during = Error(dos::extended_error().code);
    };
    Error result = Error::none;
    Error extended = Error::none;
    run([&](Body& b) {
      install_critical_handler(b, answer_fail);
      result = c.call(b);
      extended = Error(dos::extended_error().code);
      return 0;
    });
    std::vector<std::string> expected;
    if (*c.critical) expected.push_back(c.critical);
    EXPECT_EQ(log.lines, expected);
    EXPECT_EQ(during, c.during);
    EXPECT_EQ(result, c.after);
    // 59h after the call: the error it failed with (36h, which has no carry, included).
    Error expected_extended = c.after == Error::invalid_drive ? Error::fail_on_int24 : c.after;
    if (c.after == Error::disk_full) expected_extended = Error::none;  // a short count is no error
    EXPECT_EQ(extended, expected_extended);
  }
}

TEST_F(Disks, ExtendedErrorClassActionAndLocus) {
  run([](Body& b) {
    (void)dos::open(b.name("C:\\MISSING.TXT"), dos::open_mode::read);
    dos::ExtendedError e = dos::extended_error();
    EXPECT_EQ(e.code, 2);                      // file not found
    EXPECT_EQ(e.error_class, 8);               // not found
    EXPECT_EQ(e.action, 3);                    // ask the user
    EXPECT_EQ(e.locus, 2);                     // block device
    EXPECT_EQ(dos::extended_error().code, 2);  // 59h leaves it as it is
    (void)dos::disk_free(9);                   // no drive I: 36h without carry, still an error
    EXPECT_EQ(dos::extended_error().code, 15);
    (void)dos::get_drive();
    e = dos::extended_error();  // a call that succeeded clears it
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.error_class, 0);
    return 0;
  });
}

class DisksDos2 : public IoTest {
 protected:
  DisksDos2() : IoTest(vm::Settings{.dos_version = {2, 11}}) {}
};

TEST_F(DisksDos2, NoExtendedErrorBeforeDos3) {
  run([](Body&) {
    EXPECT_EQ(dos::extended_error().code, uint16_t(Error::invalid_function));
    return 0;
  });
}

class SerialAtMount : public Disks {
 protected:
  SerialAtMount() : Disks(vm::fs::MountOptions{.serial = 0x1234ABCD}) {}
};

TEST_F(SerialAtMount, TheGivenSerialHoldsUntilAProgramSetsOne) {
  run([](Body& b) {
    EXPECT_TRUE(dos::get_media_id(1, b.media).ok());
    EXPECT_EQ(b.media.serial, 0x1234ABCDu);
    b.media.serial = 0x0BAD0F00;
    EXPECT_TRUE(dos::set_media_id(1, b.media).ok());
    EXPECT_TRUE(dos::get_media_id(1, b.media).ok());
    EXPECT_EQ(b.media.serial, 0x0BAD0F00u);
    return 0;
  });
  // Kept with the folder: the next mount without a serial finds it.
  vm::fs::DriveFs again(vm::fs::MountOptions{.folder = floppy.path()});
  EXPECT_EQ(again.media_id().value().serial, 0x0BAD0F00u);
}

// 36h on a quota: 512-byte sectors, the smallest cluster that keeps the count in 16 bits.
TEST(DiskSpace, ClusterSizeFollowsTheQuota) {
  struct Case {
    uint64_t quota;
    uint16_t sectors_per_cluster;
    uint16_t total_clusters;
  };
  const Case cases[] = {
      {360 * 1024, 1, 720},
      {(32 << 20) - 512, 1, 65535},
      {32 << 20, 2, 32768},
      {100 << 20, 4, 51200},
      {2047ull << 20, 64, 65504},
      {8ull << 30, 64, 65535},  // 2 GiB at most, as DOS reports a larger disk
  };
  for (const Case& c : cases) {
    vm::fs::DiskSpace s = vm::fs::disk_space_of(c.quota, c.quota);
    EXPECT_EQ(s.bytes_per_sector, 512) << c.quota;
    EXPECT_EQ(s.sectors_per_cluster, c.sectors_per_cluster) << c.quota;
    EXPECT_EQ(s.total_clusters, c.total_clusters) << c.quota;
    EXPECT_EQ(s.free_clusters, c.total_clusters) << c.quota;
  }
}

}  // namespace
}  // namespace vm_files_test
