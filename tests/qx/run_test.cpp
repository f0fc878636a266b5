// RUN: command lines through COMSPEC with "&" and its escapes, an interactive interpreter that
// EXIT leaves, the reports without COMSPEC, memory given back whole; and UPDATE, which copies
// through RUN only when the source is newer and leaves no half-written file on a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "dos/api/memory.h"
#include "dos/api/process.h"
#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::error_text;
using qx_test::QxMachine;

std::vector<uint16_t> measured;

// Measures the largest free block before and after QX RUN VER runs as its child.
class MeasureAroundRun {
 public:
  uint8_t main(const dos::Startup& start) {
    if (!dos::resize(start.psp, 0x1000)) return 1;
    measured.push_back(dos::largest_free_block());
    std::copy_n("Z:\\QX.COM", 10, path_);
    std::copy_n("\x08 RUN VER\r", 10, tail_);
    if (!dos::exec(dos::far_of(path_), dos::far_of(tail_), 0, block_)) return 2;
    measured.push_back(dos::largest_free_block());
    return 0;
  }

 private:
  char path_[16];
  char tail_[16];
  dos::ExecBlock block_;
};
DOS_PROGRAM(MeasureAroundRun, measure_around_run)

class QxRun : public ::testing::Test {
 protected:
  QxMachine m;
};

TEST_F(QxRun, CommandLinesAndTheirEscapes) {
  const struct {
    const char* tail;
    std::string out;
  } cases[] = {
      {" RUN ECHO A&&B", "A&B\r\n"},
      {" RUN ECHO A\\&B", "A&B\r\n"},
      {" RUN ECHO A\\B", "A\\B\r\n"},
      {" RUN ECHO one & ECHO two", "one \r\ntwo\r\n"},     // the blank before "&" is the line's
      {" RUN ECHO \x95\x5C&ECHO x", "\x95\x5C\r\nx\r\n"},  // a trail byte 5Ch escapes nothing
  };
  for (const auto& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, 0) << c.tail;
  }
  const auto r = m.qx(" RUN DIR & VER");
  EXPECT_EQ(r.code, 0);
  const size_t dir = r.out.find("Directory of C:\\");
  const size_t ver = r.out.find("Version");
  EXPECT_NE(dir, std::string::npos) << r.out;
  EXPECT_NE(ver, std::string::npos) << r.out;
  EXPECT_LT(dir, ver);
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(QxRun, WithoutArgumentsAnInteractiveInterpreterThatExitLeaves) {
  m.keys->add("ECHO inside\rEXIT\r");
  const auto r = m.batch({"@ECHO OFF", "QX RUN", "IF NOT ERRORLEVEL 1 ECHO back"});
  EXPECT_NE(r.out.find("C:\\>ECHO inside\r\ninside\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("EXIT\r\nback\r\n")) << r.out;
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(QxRun, TheMemoryAfterIsTheMemoryBefore) {
  measured.clear();
  m.machine.install_program(measure_around_run, "MEASURE.COM");
  const auto r = m.program("Z:\\MEASURE.COM", "");
  EXPECT_EQ(r.code, 0) << m.diagnostics;
  ASSERT_EQ(measured.size(), 2u);
  EXPECT_EQ(measured[0], measured[1]);
  EXPECT_NE(r.out.find("Version"), std::string::npos);
}

TEST(QxRunComspec, MissingOrNotStartable) {
  QxMachine none({5, 0}, {"PATH=Z:\\"});
  const auto a = none.qx(" RUN VER");
  EXPECT_EQ(a.out, error_text(Message::no_comspec));
  EXPECT_EQ(a.code, 255);
  QxMachine wrong({5, 0}, {"COMSPEC=Z:\\NONE.COM"});
  const auto b = wrong.qx(" RUN VER");
  EXPECT_EQ(b.out, error_text(Message::comspec_not_found));
  EXPECT_EQ(b.code, 255);
  // Only the exact upper-case name counts.
  QxMachine lower({5, 0}, {"comspec=Z:\\COMMAND.COM"});
  EXPECT_EQ(lower.qx(" RUN VER").out, error_text(Message::no_comspec));
}

class QxUpdate : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& text, int hours_ago) {
    m.folder.write(name, text);
    std::filesystem::last_write_time(
        m.folder.path() / name,
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours_ago));
  }
  QxMachine m;
};

TEST_F(QxUpdate, CopiesOnlyWhenTheSourceIsNewer) {
  write("NEW.TXT", "new", 1);
  write("OLD.TXT", "old", 5);
  write("SAME1.TXT", "one", 3);
  write("SAME2.TXT", "two", 3);
  write("A&B.TXT", "and", 3);
  const struct {
    const char* tail;
    int code;
    const char* file;
    const char* content;
  } cases[] = {
      {" UPDATE OLD.TXT NEW.TXT", 2, "NEW.TXT", "new"},  // the destination is newer
      {" UPDATE SAME1.TXT SAME2.TXT", 0, "SAME2.TXT", "two"},
      {" UPDATE NEW.TXT OLD.TXT", 1, "OLD.TXT", "new"},
      {" UPDATE NEW.TXT MISSING.TXT", 20, "MISSING.TXT", "new"},
      {" UPDATE NONE.TXT OLD.TXT", 10, "OLD.TXT", "new"},
      {" UPDATE A&B.TXT C&D.TXT", 20, "C&D.TXT", "and"},  // "&" is part of the names
  };
  for (const auto& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.code, c.code) << c.tail;
    EXPECT_EQ(m.folder.read(c.file), c.content) << c.tail;
    EXPECT_EQ(r.out.find("copied") != std::string::npos, c.code == 1 || c.code == 20) << r.out;
  }
  EXPECT_EQ(m.qx(" UPDATE NEW.TXT").out, error_text(Message::bad_parameter));
}

TEST_F(QxUpdate, AFullDiskLeavesNoHalfWrittenFile) {
  test_files::TempFolder small("qx-small");
  test_vm::mount_folder(m.machine, 'D', {.folder = small.path(), .quota = 16 * 1024});
  write("BIG.DAT", std::string(40 * 1024, 'b'), 1);
  const auto r = m.qx(" UPDATE BIG.DAT D:\\BIG.DAT");
  EXPECT_EQ(r.code, 20);
  EXPECT_NE(r.out.find("Insufficient disk space"), std::string::npos) << r.out;
  EXPECT_FALSE(small.exists("BIG.DAT"));
  EXPECT_EQ(m.diagnostics, "");
}

}  // namespace
