// Faults injected into a drive reach programs as DOS's critical errors: INT 24h with the
// error code, and the handler's answer decides: fail gives the program an error code, retry
// repeats the operation, abort ends the program. A full disk is not critical: writes come up
// short.
#include <gtest/gtest.h>

#include "dos/api/files.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using dos::Error;
using vm::fs::Fault;

class Critical : public IoTest {
 protected:
  Critical() {
    auto d = std::make_unique<vm::fs::DriveFs>(vm::fs::MountOptions{.folder = floppy.path()});
    drive_a = d.get();
    io().mount('A', std::move(d));
  }
  ~Critical() override { critical_hook = nullptr; }
  TempFolder floppy;
  vm::fs::DriveFs* drive_a;
};

constexpr uint8_t answer_retry = 1, answer_abort = 2, answer_fail = 3;

TEST_F(Critical, TheDefaultHandlerFails) {
  drive_a->set_fault(Fault::not_ready);
  run([](Body& b) {
    EXPECT_EQ(dos::open(b.name("A:\\QXTMP$$$.)0("), 0).error(), Error::fail_on_int24);
    EXPECT_EQ(dos::disk_free(1).error(), Error::invalid_drive);  // 36h answers FFFFh
    return 0;
  });
}

TEST_F(Critical, FailReachesTheProgramWithTheCode) {
  floppy.write("X.TXT", "x");
  drive_a->set_fault(Fault::write_protected);
  run([](Body& b) {
    install_critical_handler(b, answer_fail);
    EXPECT_EQ(dos::create_new(b.name("A:\\NEW.TXT")).error(), Error::fail_on_int24);
    auto h = dos::open(b.name("A:\\X.TXT"), dos::open_mode::read_write);  // reading is fine
    EXPECT_TRUE(h.ok());
    EXPECT_EQ(dos::read(*h, b.data, 10).value(), 1);
    EXPECT_EQ(dos::write(*h, b.data, 1).error(), Error::fail_on_int24);
    return 0;
  });
  // Write-protected is code 0 on drive A, a write in the data area, fail and retry allowed.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"int24 ah=31 al=0 di=0", "int24 ah=31 al=0 di=0"}));
  EXPECT_FALSE(floppy.exists("NEW.TXT"));
}

TEST_F(Critical, RetryRepeatsTheOperation) {
  drive_a->set_fault(Fault::not_ready);
  critical_hook = [this] { drive_a->set_fault(Fault::none); };  // the disk goes in
  run([](Body& b) {
    install_critical_handler(b, answer_retry);
    EXPECT_TRUE(dos::create(b.name("A:\\LATER.TXT")).ok());
    return 0;
  });
  EXPECT_EQ(log.lines, (std::vector<std::string>{"int24 ah=31 al=0 di=2"}));
  EXPECT_TRUE(floppy.exists("LATER.TXT"));
}

TEST_F(Critical, AbortEndsTheProgram) {
  drive_a->set_fault(Fault::not_ready);
  vm::RunResult result = run([](Body& b) {
    install_critical_handler(b, answer_abort);
    (void)dos::open(b.name("A:\\X.TXT"), 0);
    vm_test::note("not reached");
    return 0;
  });
  EXPECT_EQ(result.kind, vm::TerminationKind::critical_error);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"int24 ah=30 al=0 di=2"}));
}

TEST_F(Critical, AFullDiskShortensWrites) {
  drive_a->set_fault(Fault::disk_full);
  run([](Body& b) {
    install_critical_handler(b, answer_fail);
    auto h = dos::create(b.name("A:\\FULL.TXT"));
    EXPECT_TRUE(h.ok());
    EXPECT_EQ(dos::write(*h, b.data, 100).value(), 0);
    auto free = dos::disk_free(1);
    EXPECT_EQ(free.value().free_clusters, 0);
    return 0;
  });
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace vm_files_test
