// A machine whose names reach the host's own file system with host rules, as the host commands
// run: long case-sensitive names, "/" only, DOS's answers for directories, missing files and
// character devices.
#include <gtest/gtest.h>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/vm/fs/host_fs.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using dos::Error;

class HostRules : public IoTest {
 protected:
  HostRules() { io().use_host_rules(std::make_unique<vm::fs::HostFs>(folder.path())); }
};

TEST_F(HostRules, HostNamesAndDosAnswers) {
  folder.write("Sub Dir/Long Mixed Name.text", "content");
  run([](Body& b) {
    auto h = dos::open(b.name("Sub Dir/Long Mixed Name.text"), dos::open_mode::read);
    EXPECT_TRUE(h.ok());
    EXPECT_EQ(dos::read(*h, b.data, 100).value(), 7);
    EXPECT_EQ(dos::get_device_info(*h).value() & dos::device_info::is_device, 0);
    EXPECT_EQ(dos::open(b.name("Sub Dir/long mixed name.text"), 0).error(), Error::file_not_found);
    EXPECT_EQ(dos::open(b.name("Sub Dir"), 0).error(), Error::access_denied);
    EXPECT_EQ(dos::open(b.name("No Dir/x"), 0).error(), Error::path_not_found);

    auto null = dos::open(b.name("/dev/null"), dos::open_mode::read_write);
    EXPECT_TRUE(null.ok());
    EXPECT_NE(dos::get_device_info(*null).value() & dos::device_info::is_device, 0);
    EXPECT_EQ(dos::write(*null, b.data, 10).value(), 10);
    EXPECT_EQ(dos::read(*null, b.data, 10).value(), 0);
    auto created = dos::create(b.name("/dev/null"));
    EXPECT_NE(dos::get_device_info(*created).value() & dos::device_info::is_device, 0);

    auto out = dos::create(b.name("Sub Dir/new file.out"));
    EXPECT_EQ(dos::write(*out, b.data, 3).value(), 3);
    EXPECT_EQ(dos::get_drive(), 2);
    EXPECT_TRUE(dos::canonical_name(b.name("Sub Dir/../x"), b.other_buffer).ok());
    return 0;
  });
  EXPECT_EQ(folder.read("Sub Dir/new file.out"), "con");
}

}  // namespace
}  // namespace vm_files_test
