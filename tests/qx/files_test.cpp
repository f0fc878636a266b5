// The file and disk commands of QX on real files in a drive folder: sizes, lines and CRCs
// across the 32 KB blocks of the buffered reader, the n-th line, counts with wildcards and
// hidden files, attributes, time stamps, temporary names, name parsing, the PATH search,
// labels, serial numbers and disk space, with Shift-JIS names and drive letters in both cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qx_cases.h"
#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::Case;
using qx_test::error_text;
using qx_test::QxMachine;
using test_vm::mount_folder;

// The bytes of BIG.DAT: letters, with line feeds on both sides of each 32 KB block boundary.
std::string big_file() {
  std::string s(70000, 'a');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char('a' + i % 26);
  for (size_t at : {32767, 32768, 65535, 65536, 69999}) s[at] = '\n';
  return s;
}

// CRC-16 with polynomial 1021h, initial FFFFh, no reflection, final value inverted, bit by bit.
uint16_t reference_crc(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= uint16_t(c << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
  }
  return uint16_t(~crc);
}

std::string hex4(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

class QxFiles : public ::testing::Test {
 protected:
  QxFiles() {
    auto& f = m.folder;
    f.write("X.DAT", std::string(1536, 'x'));
    f.write("BIG.DAT", big_file());
    f.write("EXACT.DAT", std::string(32767, 'e') + "\n");
    f.write("EMPTY.DAT", "");
    f.write("T3.TXT", "one\r\ntwo\r\nthree");
    f.write("CRC.TXT", "123456789");
    f.write("LONG.TXT", "first\r\n" + std::string(40000, 'y') + "\r\nlast\r\n");
    f.write("GAPS.TXT", "a\r\n\r\n\x1Arest\r\n");
    f.write("H.TXT", "hidden");
    f.write("S.TXT", "system");
    f.write("SUB/IN.TXT", "in");
    f.write("\x95\x5C.TXT", "ab\ncd\n");  // a trail byte 5Ch in the name
    drive_c().set_attributes("H.TXT", 0x02);
    drive_c().set_attributes("S.TXT", 0x05);
  }
  vm::fs::FileSystem& drive_c() { return *vm::dos_io(m.machine).drive(2); }
  void check(const std::vector<Case>& cases) {
    qx_test::expect_runs(m, cases);
    EXPECT_EQ(m.diagnostics, "");
  }
  QxMachine m;
};

TEST_F(QxFiles, SizesLinesAndCrcs) {
  const std::string big = big_file();
  check({
      {" FILESIZE X.DAT", "", 1},  // kilobytes, rounded down
      {" -e FILESIZE X.DAT B", "1536", 254},
      {" FILESIZE x.dat m", "", 0},
      {" FILESIZE X.DAT B 1536", "", 1},
      {" FILESIZE X.DAT 2", "", 0},
      {" FILESIZE X.DAT b 1000", "", 2},
      {" -e FILESIZE BIG.DAT B", "65535", 254},  // no 16 bits for it
      {" FILESIZE BIG.DAT B 65535", "", 2},      // ... and larger than any n
      {" FILESIZE EMPTY.DAT B", "", 0},
      {" FILESIZE \x95\x5C.TXT B", "", 6},
      {" FILESIZE NONE.DAT", "", 255},
      {" FILESIZE", error_text(Message::missing_parameter), 255},
      {" FILESIZE X.DAT B 65536", error_text(Message::number_too_large), 255},
      {" FILELINE T3.TXT", "", 2},  // the last line has no line end
      {" FILELINE T3.TXT 2", "", 1},
      {" FILELINE T3.TXT 3", "", 0},
      {" FILELINE T3.TXT 1", "", 2},
      {" FILELINE BIG.DAT", "", 5},  // line feeds on both sides of each block boundary
      {" FILELINE EXACT.DAT", "", 1},
      {" FILELINE EMPTY.DAT", "", 0},
      {" FILELINE \x95\x5C.TXT", "", 2},
      {" FILELINE NONE.DAT", "", 255},
      {" FILELINE", error_text(Message::missing_parameter), 255},
      {" FILECRC CRC.TXT", "D64E", 0},
      {" FILECRC CRC.TXT d64e", "", 0},
      {" FILECRC CRC.TXT 1234", "", 1},
      {" FILECRC EMPTY.DAT", "0000", 0},
      {" FILECRC BIG.DAT", hex4(reference_crc(big)), 0},
      {" FILECRC EXACT.DAT", hex4(reference_crc(std::string(32767, 'e') + "\n")), 0},
      {" FILECRC NONE.DAT", "", 255},
      {" FILECRC CRC.TXT XYZ", error_text(Message::bad_parameter), 255},
      {" FILECRC CRC.TXT 10000", error_text(Message::number_too_large), 255},
  });
}

TEST_F(QxFiles, TheNthLine) {
  const std::string big = big_file();
  check({
      {" LINPUTFILE T3.TXT", "one", 0},
      {" LINPUTFILE T3.TXT 2", "two", 0},
      {" LINPUTFILE T3.TXT 3", "three", 0},  // without a line end
      {" LINPUTFILE T3.TXT 4", "", 254},
      {" LINPUTFILE T3.TXT 0", "", 254},
      {" LINPUTFILE LONG.TXT 2", std::string(40000, 'y'), 0},  // longer than any buffer
      {" LINPUTFILE LONG.TXT 3", "last", 0},
      {" LINPUTFILE LONG.TXT 4", "", 254},
      {" LINPUTFILE BIG.DAT 2", "", 0},  // the line feed just past the first block
      {" LINPUTFILE BIG.DAT 3", big.substr(32769, 65535 - 32769), 0},
      {" LINPUTFILE BIG.DAT 5", big.substr(65537, 69999 - 65537), 0},
      {" LINPUTFILE BIG.DAT 6", "", 254},
      {" LINPUTFILE GAPS.TXT 2", "", 0},    // an empty line
      {" LINPUTFILE GAPS.TXT 3", "", 254},  // a line that begins with Ctrl-Z
      {" LINPUTFILE EMPTY.DAT", "", 254},
      {" LINPUTFILE \x95\x5C.TXT 2", "cd", 0},
      {" LINPUTFILE NONE.TXT 0", "", 255},
  });
}

TEST_F(QxFiles, CountsAttributesAndNames) {
  std::filesystem::last_write_time(
      m.folder.path() / "X.DAT",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  check({
      {" FILECOUNT", "", 11},  // hidden and system files too, no directories
      {" FILECOUNT *.TXT", "", 7},
      {" FILECOUNT c:", "", 11},
      {" FILECOUNT C: *.DAT", "", 4},  // joined: C:*.DAT
      {" FILECOUNT SUB\\*.*", "", 1},
      {" FILECOUNT \x95\x5C.*", "", 1},
      {" FILECOUNT *.NONE", "", 255},
      {" FILECOUNT Q:", "", 255},
      {" GETFATR H.TXT", "", 2},
      {" GETFATR S.TXT", "", 5},
      {" GETFATR SUB", "", 0x10},
      {" GETFATR X.DAT", "", 0},  // the archive bit is not among the five
      {" GETFATR NONE.TXT", "", 255},
      {" GETFATR", "", 255},
      {" TIMESTAMP T3.TXT X.DAT", "", 1},
      {" TIMESTAMP X.DAT T3.TXT", "", 2},
      {" TIMESTAMP X.DAT X.DAT", "", 0},
      {" TIMESTAMP T3.TXT MISSING.TXT", "", 20},
      {" TIMESTAMP MISSING.TXT T3.TXT", "", 10},
      {" TIMESTAMP T3.TXT NODIR\\X.TXT", "", 60},
      {" TIMESTAMP SUB T3.TXT", "", 50},
      {" TIMESTAMP T3.TXT", error_text(Message::bad_parameter), 255},
      {" PARSEFILE A.TXT", "", 0},
      {" PARSEFILE c:\\sub\\a.txt", "", 2},  // the path is left over
      {" PARSEFILE *.TXT", "", 1},
      {" PARSEFILE Q:A.TXT", "", 1},  // no drive Q:
      {" PARSEFILE A.TXT+B", "", 2},
      {" PARSEFILE", "", 255},
  });
}

TEST_F(QxFiles, TemporaryNamesAreNewAndLeaveNothing) {
  for (const std::string dir : {"", "SUB\\", "C:\\SUB\\"}) {
    const auto r = m.qx(" TEMPNAME " + dir);
    EXPECT_EQ(r.code, 0) << dir;
    ASSERT_EQ(r.out.size(), dir.size() + 8) << r.out;
    EXPECT_EQ(r.out.substr(0, dir.size()), dir);
    const std::string where = dir.empty() ? "" : "SUB/";
    EXPECT_FALSE(m.folder.exists(where + r.out.substr(dir.size()))) << r.out;
  }
  EXPECT_EQ(m.qx(" TEMPNAME NODIR\\").code, 255);
}

class QxWhich : public ::testing::Test {
 protected:
  QxWhich() : m({5, 0}, {"COMSPEC=Z:\\COMMAND.COM", "PATH=C:\\BIN;;c:\\tools\\;Z:"}) {
    m.folder.write("BIN/FORMAT.COM", "f");
    m.folder.write("TOOLS/GO.BAT", "g");
    m.folder.write("PROG.EXE", "p");
    m.folder.write("BIN/PROG.BAT", "p");
  }
  QxMachine m;
};

TEST_F(QxWhich, ThePathAndTheCurrentDirectory) {
  const Case cases[] = {
      {" WHICH FORMAT", "C:\\BIN\\FORMAT.COM", 0},
      {" which format.com", "C:\\BIN\\FORMAT.COM", 0},
      {" WHICH GO", "c:\\tools\\GO.BAT", 0},  // the directory as PATH writes it
      {" WHICH QX", "Z:QX.COM", 0},
      {" WHICH PROG", "C:\\BIN\\PROG.BAT", 0},
      {" WHICH2 PROG", "PROG.EXE", 0},  // the current directory first
      {" WHICH2 FORMAT", "C:\\BIN\\FORMAT.COM", 0},
      {" @WHICH FORMAT", "", 0},
      {" @WHICH2 PROG", "", 0},
      {" WHICH NONE", "", 1},
      {" WHICH FORMAT.EXE", "", 1},
      {" WHICH", error_text(Message::missing_parameter), 255},
  };
  qx_test::expect_runs(m, cases);
  // The separator WHICH adds follows the switch character.
  m.machine.set_switch_char('-');
  EXPECT_EQ(m.qx(" WHICH FORMAT").out, "C:\\BIN/FORMAT.COM");
}

TEST(QxWhichWithoutPath, AnswersTwo) {
  QxMachine m({5, 0}, {"COMSPEC=Z:\\COMMAND.COM"});
  EXPECT_EQ(m.qx(" WHICH FORMAT").code, 2);
  EXPECT_EQ(m.qx(" WHICH2 QX").code, 2);
}

TEST_F(QxFiles, LabelsSerialsAndDiskSpace) {
  test_files::TempFolder d("qx-d");
  d.write("USED.DAT", std::string(10 * 1024, 'u'));
  mount_folder(
      m.machine, 'D',
      {.folder = d.path(), .label = "MYDISK12345", .quota = 360 * 1024, .serial = 0x1234ABCD});
  check({
      {" LABEL D:", "MYDISK12345", 0},
      {" LABEL d: MY*", "", 0},
      {" LABEL D: my?isk12345", "", 0},
      {" LABEL D: *12*", "", 0},
      {" LABEL D: MY*5", "", 0},
      {" LABEL D: XY*", "", 1},
      {" LABEL D: MYDISK", "", 1},  // the whole label must match
      {" LABEL D:MYDISK12345", "", 0},
      {" LABEL C:", "", 255},  // no label
      {" LABEL Q:", "", 255},
      {" VOLUMESERIAL D:", "1234-ABCD", 0},
      {" VOLUMESERIAL d: 1234-abcd", "", 0},
      {" VOLUMESERIAL D: 1234-ABCE", "", 1},
      {" VOLUMESERIAL D: 1234+ABCD", error_text(Message::bad_parameter), 255},
      {" VOLUMESERIAL D: 12345-0", error_text(Message::number_too_large), 255},
      {" VOLUMESERIAL Q:", "", 255},
      {" DSPDSKSIZE D", "360", 0},
      {" DSPDSKFREE d:", "350", 0},
      {" CHKDSKSIZE 360 D", "", 0},
      {" CHKDSKSIZE 361 D", "", 1},
      {" CHKDSKFREE 351 D", "", 1},
      {" CHKDSKFREE 350 d", "", 0},
      {" DSPDSKFREE Q", "", 254},  // no drive Q: 65535, nothing printed
      {" CHKDSKFREE 100 Q", "", 254},
      // Last: the serial is kept in a file of the drive's folder.
      {" SETVOLUMESERIAL D: 0bad-F00D", "", 0},
      {" VOLUMESERIAL D:", "0BAD-F00D", 0},
      {" SETVOLUMESERIAL D: ffff-FFFF", "", 0},
      {" VOLUMESERIAL D: FFFF-FFFF", "", 0},
      {" DSPDSKFREE D", "350", 0},  // the kept serial takes none of the quota
      {" SETVOLUMESERIAL D: 10000-0", "", 255},
      {" SETVOLUMESERIAL D: XYZ", "", 255},
      {" SETVOLUMESERIAL D: 1-2-3", "", 255},
      {" SETVOLUMESERIAL D:", "", 255},
      {" SETVOLUMESERIAL", "", 255},
  });
}

}  // namespace
