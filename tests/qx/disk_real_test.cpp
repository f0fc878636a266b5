// The file and directory commands of the real-mode QX.COM in DOSBox beside the virtual
// machine's QX, on the same files: the same printed bytes and exit codes in both places.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dosbox_session.h"
#include "qx_machine.h"

namespace {

const std::vector<std::string> tails = {
    " -e FILESIZE X.DAT B",
    " -e FILESIZE BIG.DAT",
    " -e FILELINE BIG.DAT",
    " -e FILELINE T3.TXT 2",
    " FILECRC BIG.DAT",
    " -e FILECRC CRC.TXT d64e",
    " FILECRC EMPTY.DAT",
    " LINPUTFILE T3.TXT 3",
    " -e LINPUTFILE T3.TXT 4",
    " LINPUTFILE BIG.DAT 3",
    " -e FILECOUNT *.DAT",
    " -e FILECOUNT *.NON",
    " -e GETFATR X.DAT",
    " -e PARSEFILE A.TXT+B",
    " -e PARSEFILE *.TXT",
    " -e TIMESTAMP T3.TXT NONE.TXT",
    " -e WHICH2 X.DAT",
    " CURPATH",
    " CURDRVPATH1",
    " -e CDD NONE",
    " -e DSKREADY0 C",
    " -e DSKREADY C",
    " -e FILESIZE",
};

void write_files(const std::filesystem::path& dir) {
  std::string big(70000, 'a');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  for (size_t at : {32767, 32768, 65535, 65536, 69999}) big[at] = '\n';
  dosbox::write_file(dir / "BIG.DAT", big);
  dosbox::write_file(dir / "X.DAT", std::string(1536, 'x'));
  dosbox::write_file(dir / "EMPTY.DAT", "");
  dosbox::write_file(dir / "T3.TXT", "one\r\ntwo\r\nthree");
  dosbox::write_file(dir / "CRC.TXT", "123456789");
}

TEST(DiskReal, DosBoxAndTheMachineAgree) {
  test_files::TempFolder dir("qx_disk_real");
  write_files(dir.path());
  dosbox::Session s(dir.path());
  s.install(QX_COM);
  std::vector<size_t> cases;
  for (const auto& t : tails) cases.push_back(s.add("QX.COM", t));
  s.run();
  qx_test::QxMachine m;
  write_files(m.folder.path());
  for (size_t i = 0; i < tails.size(); ++i) {
    const dosbox::Outcome& real = s.outcome(cases[i]);
    ASSERT_EQ(real.error, "") << tails[i];
    auto vm = m.qx(tails[i]);
    // After an error report everything goes through INT 29h, to the screen, past the captured
    // handles.
    if (vm.code == 255 && vm.out.starts_with("\a")) vm.out.clear();
    EXPECT_EQ(real.out, vm.out) << tails[i];
    EXPECT_EQ(real.exit_code, vm.code) << tails[i];
  }
}

}  // namespace
