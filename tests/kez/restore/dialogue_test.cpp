#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "files/test_files.h"
#include "host_platform.h"
#include "kez/frontend/restore_dialogue.h"
#include "kez_text.h"
#include "restore_harness.h"

namespace kez_test {
namespace {

using kez::Msg;

using test_files::read_file;
using test_files::write_file;
std::string as_string(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class RestoreDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_unique<HostPlatform>(root_);
    settings_.mode = kez::RunMode::restore_new;
    settings_.slots[uint8_t(kez::Slot::ms_dos)].selected = true;
    settings_.slots[uint8_t(kez::Slot::all)].selected = true;
    options_.lower_case_names = true;
  }

  // One run over one input: the platform keeps its files and stamps between runs.
  kez::format::RestoreEnd run(const std::string& text, bool lf = false) {
    platform_->console_text.clear();
    TextInput input(text);
    kez::RestoreDialogue dialogue(*platform_, settings_, options_);
    dialogue.set_input_name("MAIL.TXT");
    std::vector<uint8_t> window(8192);
    kez::format::RestorePipeline pipeline(input, dialogue, window, lf);
    auto end = pipeline.run();
    EXPECT_EQ(platform_->open_handles(), 0u) << "every file is closed after the run";
    return end;
  }
  bool has(const std::string& text) const {
    return platform_->console_text.find(text) != std::string::npos;
  }

  // A header without CRCs and an existing test.bin of the right size and stamp that differs
  // from the file in its second block: the restore compares until the difference. Answers the
  // file and the existing bytes.
  std::pair<Bytes, Bytes> restore_over_a_file_that_differs() {
    Bytes file = random_bytes(5000, 12);
    Bytes existing = file;
    existing[4000] ^= 0xFF;
    write_file(root_ / "test.bin", as_string(existing));
    platform_->stamps["test.bin"] = {0x1CC1, 0x6000};
    auto lines = kez_volume_lines(file, {}, 0);
    auto f = header_fields(file, {});
    f.flags = kez::format::header_flag_time_stamp;
    for (int i = 1; i <= 3; ++i) lines[i].text = header_record_text(f);
    run(join(lines));
    return {file, existing};
  }

  test_files::TempFolder folder_{"kez_restore"};
  const fs::path& root_ = folder_.path();
  std::unique_ptr<HostPlatform> platform_;
  kez::SwitchSettings settings_;
  kez::RestoreOptions options_;
};

TEST_F(RestoreDialogueTest, RestoresThenComparesTheSameFile) {
  Bytes file = random_bytes(5000, 1);
  std::string text = join(kez_volume_lines(file, {}, 0));
  run(text);
  EXPECT_EQ(read_file(root_ / "test.bin"), as_string(file));
  EXPECT_TRUE(has("\r\n   file restored successfully.\r\n"));
  EXPECT_EQ(platform_->stamps["test.bin"].date, 0x1CC1);
  EXPECT_EQ(platform_->files, 1);
  // The progress line: counter, total and one mark per block.
  EXPECT_TRUE(has("\r[2] test.bin(m) : (88/88) oo")) << platform_->console_text;

  run(text);
  EXPECT_TRUE(has("? test.bin: ("));
  EXPECT_TRUE(has("\r\n   files are the same.\r\n"));
  EXPECT_EQ(platform_->files, 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), 1);
}

TEST_F(RestoreDialogueTest, DifferentExistingFileGivesNumberedNames) {
  write_file(root_ / "test.bin", "older version");
  Bytes one = random_bytes(300, 2), two = random_bytes(301, 3);
  run(join(kez_volume_lines(one, {}, 0)));
  EXPECT_TRUE(has("> test.000: ("));
  run(join(kez_volume_lines(two, {}, 0)));
  EXPECT_EQ(read_file(root_ / "test.bin"), "older version");
  EXPECT_EQ(read_file(root_ / "test.000"), as_string(one));
  EXPECT_EQ(read_file(root_ / "test.001"), as_string(two));
  // The first version again is found by the numbered search and only compared.
  run(join(kez_volume_lines(one, {}, 0)));
  EXPECT_TRUE(has("files are the same."));
  EXPECT_FALSE(fs::exists(root_ / "test.002"));
}

TEST_F(RestoreDialogueTest, VolumesOutOfOrderOverThreeRunsCompleteTheFile) {
  Bytes file = random_bytes(2500, 4);
  KezOptions o;
  o.volume_size = 1000;
  auto volumes = kez_volumes(file, o);
  ASSERT_EQ(volumes.size(), 3u);
  run(join(volumes[2]));
  EXPECT_TRUE(has("volume restored successfully."));
  EXPECT_EQ(fs::file_size(root_ / "test.#00"), 2500u + 260u);
  EXPECT_EQ(platform_->volumes, 1);
  run(join(volumes[0]));
  EXPECT_EQ(platform_->volumes, 2);
  EXPECT_EQ(platform_->files, 0);
  // A volume already received is the same: skipped without a bell.
  run(join(volumes[0]));
  EXPECT_TRUE(has("file 'test.#00' is the same ... skip this file.\r\n"));
  EXPECT_EQ(platform_->volumes, 2);
  run(join(volumes[1]));
  EXPECT_TRUE(has("CRC-16 and CRC-32 are OK.\r\n   renamed to 'test.bin'"))
      << platform_->console_text;
  EXPECT_TRUE(has("file restored successfully."));
  EXPECT_EQ(platform_->files, 1);
  EXPECT_EQ(platform_->volumes, 2);
  EXPECT_EQ(read_file(root_ / "test.bin"), as_string(file));
  EXPECT_FALSE(fs::exists(root_ / "test.#00"));
}

TEST_F(RestoreDialogueTest, PartialFileOfAnotherFileWithTheSameNameIsNotJoined) {
  KezOptions o;
  o.volume_size = 1000;
  Bytes first = random_bytes(2500, 5), other = random_bytes(2500, 6);
  run(join(kez_volumes(first, o)[0]));
  run(join(kez_volumes(other, o)[1]));  // same name and size, other content and CRCs
  EXPECT_TRUE(fs::exists(root_ / "test.#00"));
  EXPECT_TRUE(fs::exists(root_ / "test.#01"));
}

TEST_F(RestoreDialogueTest, UnrepairableBlockDeletesOrKeepsTheOutput) {
  Bytes file = random_bytes(8000, 7);
  auto lines = kez_volume_lines(file, {}, 0);
  for (unsigned slot : {9u, 5u, 3u}) lines.erase(lines.begin() + find_line(lines, 1, slot));
  std::string text = join(lines);
  run(text);
  EXPECT_TRUE(has("error detect ... abort this file ( more than or equal to 3 errors / block )"));
  EXPECT_TRUE(
      has("\r\n   output file is deleted.\r\n\a\r\n   error lines => [68] \b->(%)   [69] \b->(')   "
          "[72] \b->(+)   \r\n"))
      << platform_->console_text;
  EXPECT_TRUE(has(") ox."));  // a mark per block so far, the last dot still free
  EXPECT_FALSE(fs::exists(root_ / "test.bin"));
  EXPECT_EQ(platform_->files, 0);

  options_.keep_on_error = true;
  run(text);
  EXPECT_TRUE(has("output file is kept because /kp was specified."));
  EXPECT_EQ(fs::file_size(root_ / "test.bin"), 3600u);
}

TEST_F(RestoreDialogueTest, ChecksumErrorOfAnExistingPartialFileLeavesItAlone) {
  KezOptions o;
  o.volume_size = 1000;
  Bytes file = random_bytes(2500, 8);
  auto volumes = kez_volumes(file, o);
  run(join(volumes[0]));
  auto before = read_file(root_ / "test.#00");
  KezOptions bad = o;
  bad.stream_crc_xor = 1;
  run(join(kez_volume_lines(file, bad, 2)));
  EXPECT_TRUE(has("crc error detect ... abort this file."));
  EXPECT_FALSE(has("output file is deleted."));
  EXPECT_EQ(read_file(root_ / "test.#00").substr(2500), before.substr(2500));  // ID block
}

TEST_F(RestoreDialogueTest, DiskFullSkipsWithoutCreatingAnything) {
  platform_->free_space = 100;
  run(join(kez_volume_lines(random_bytes(500, 9), {}, 0)));
  EXPECT_TRUE(has("\r\ndisk full [ 500 bytes ] ... \askip this file.\r\n"));
  EXPECT_FALSE(fs::exists(root_ / "test.bin"));
}

TEST_F(RestoreDialogueTest, StandardOutputGetsHeadingAndData) {
  options_.to_stdout = true;
  Bytes a = random_bytes(200, 10);
  KezOptions o;
  o.volume_size = 150;
  run(join(kez_volume_lines(a, {}, 0)) + join(kez_volumes(a, o)[1]));
  EXPECT_EQ(platform_->output,
            "\r\n\n*** 'test.bin'(m) from 'mail.txt' ***\r\n"
            "\r\n\n*** 'test.bin'(m) <part 2/2> from 'mail.txt' ***\r\n");
  EXPECT_EQ(platform_->output_data, as_string(a) + as_string(a).substr(150));
  EXPECT_EQ(platform_->files, 1);
  EXPECT_EQ(platform_->volumes, 1);
}

TEST_F(RestoreDialogueTest, ConsoleStoppingAtCtrlZAbandonsOnlyThatFile) {
  options_.to_stdout = true;
  platform_->stdout_stops_at_ctrl_z = true;
  Bytes with_z(9000, 'a');
  with_z[5000] = 26;
  Bytes plain = random_bytes(100, 11);
  for (auto& b : plain) b = b == 26 ? 0 : b;
  KezOptions o2;
  o2.name = "PLAIN   TXT";
  run(join(kez_volume_lines(with_z, {}, 0)) + join(kez_volume_lines(plain, o2, 0)));
  EXPECT_TRUE(has("^Z is detected ... skip the rest of this file."));
  EXPECT_NE(platform_->output.find("^Z is detected"), std::string::npos);
  EXPECT_EQ(platform_->files, 1);
  EXPECT_EQ(platform_->output_data.substr(platform_->output_data.size() - 100), as_string(plain));
}

TEST_F(RestoreDialogueTest, QuestionKeys) {
  options_.question = true;
  options_.shell_available = true;
  KezOptions oa, ob, oc;
  ob.name = "B       BIN";
  oc.name = "C       BIN";
  std::string text = join(kez_volume_lines(random_bytes(10, 1), oa, 0)) +
                     join(kez_volume_lines(random_bytes(10, 2), ob, 0)) +
                     join(kez_volume_lines(random_bytes(10, 3), oc, 0));
  // x means nothing; ! runs the shell and asks again; n skips; Y restores; r ends the
  // questions, so the third file is restored without a key.
  platform_->keys = {'x', '!', 'n', 'Y', 'r'};
  run(text);
  EXPECT_EQ(platform_->shells, 1);
  EXPECT_FALSE(fs::exists(root_ / "test.bin"));
  EXPECT_TRUE(fs::exists(root_ / "b.bin"));
  EXPECT_TRUE(has("[ 10 bytes ] Restore ? (y/n/r/q/!) "));
  EXPECT_TRUE(has("\askip this file.\r\n"));
  EXPECT_TRUE(platform_->keys.empty());
  EXPECT_TRUE(fs::exists(root_ / "c.bin"));

  platform_->keys = {'q'};
  run(text);
  ASSERT_EQ(platform_->fatals.size(), 1u);
  EXPECT_EQ(platform_->fatals[0], Msg::quit);
}

TEST_F(RestoreDialogueTest, ShellKeyIsIgnoredWithoutShellEscape) {
  options_.question = true;
  platform_->keys = {'!', 'y'};
  run(join(kez_volume_lines(random_bytes(10, 1), {}, 0)));
  EXPECT_EQ(platform_->shells, 0);
  EXPECT_TRUE(has("Restore ? (y/n/r/q) "));
  EXPECT_TRUE(fs::exists(root_ / "test.bin"));
}

TEST_F(RestoreDialogueTest, UnselectedSlotIsSkipped) {
  KezOptions o;
  o.target = 0x30;  // UNIX
  run(join(kez_volume_lines(random_bytes(10, 1), o, 0)));
  EXPECT_TRUE(has("[2] test.bin(u) : This is for other OSs ... \askip this file.\r\n"));
  EXPECT_FALSE(fs::exists(root_ / "test.bin"));
}

TEST_F(RestoreDialogueTest, HeaderNamesNeverLeaveTheSlot) {
  struct Case {
    const char* header;
    const char* written;
  };
  const Case cases[] = {
      {"CON        ", "_con"},  {"../..   /x ", "_____._x"}, {"A:B     TX*", "a_b.tx_"},
      {" LEADINGTXT", "_.txt"}, {"NOEXT      ", "noext"},    {"\\ETC\\PASSWD", "_etc_pas.swd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    KezOptions o;
    o.name = std::string(c.header).substr(0, 11);
    run(join(kez_volume_lines(random_bytes(10, 1), o, 0)));
    EXPECT_TRUE(fs::is_regular_file(root_ / c.written)) << platform_->console_text;
  }
  // Nothing was written outside the slot's directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), std::size(cases));
}

TEST_F(RestoreDialogueTest, ComparedFileThatDiffersFallsBackToANumberedName) {
  // A header without CRCs: an existing file of the right size and stamp looks the same until
  // the compare finds a difference.
  const auto [file, existing] = restore_over_a_file_that_differs();
  EXPECT_TRUE(has("? test.bin: ("));
  EXPECT_TRUE(has("> test.000: ("));
  EXPECT_EQ(read_file(root_ / "test.000"), as_string(file));
  EXPECT_EQ(read_file(root_ / "test.bin"), as_string(existing));
}

// The difference lies in the second block: the new name's progress line goes on from the
// lines done and keeps the first block's mark.
TEST_F(RestoreDialogueTest, LeavingCompareModeKeepsTheProgress) {
  restore_over_a_file_that_differs();
  const std::string& text = platform_->console_text;
  const size_t at = text.find("> test.000: (");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string after = text.substr(at + 13, 12);
  EXPECT_FALSE(after.starts_with("0/")) << after;
  EXPECT_NE(after.find(") o"), std::string::npos) << after;
  EXPECT_TRUE(has("(88/88) oo")) << text;
}

// Header dates 0 and FFFFh name no day (month 0, or month 15 of 2107): the restored file gets
// no stamp from them, and the sameness test does not compare them.
TEST_F(RestoreDialogueTest, HeaderDatesOutsideTheCalendarGiveNoStamp) {
  for (uint16_t date : {uint16_t(0), uint16_t(0xFFFF)}) {
    SCOPED_TRACE(date);
    for (const auto& e : fs::directory_iterator(root_)) fs::remove(e.path());
    platform_->stamps.clear();
    KezOptions o;
    o.date = date;
    Bytes file = random_bytes(700, 13);
    const std::string text = join(kez_volume_lines(file, o, 0));
    run(text);
    EXPECT_EQ(read_file(root_ / "test.bin"), as_string(file));
    EXPECT_EQ(platform_->stamps.count("test.bin"), 0u);
    run(text);
    EXPECT_TRUE(has("files are the same.")) << platform_->console_text;
  }
}

}  // namespace
}  // namespace kez_test

namespace kez_test {
namespace {

// A real mailbox: Python's mailbox and email packages write the messages, one of them quoted
// and one re-wrapped as mail clients do; with /lf every file comes out of the mbox file. The
// texts are 7bit: a UTF-8 mail body would re-encode the 8-bit formats' bytes.
TEST_F(RestoreDialogueTest, RestoresEveryFileOfAMailbox) {
  if (std::system("python3 -c 'import mailbox, email' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with its email package is not installed";
  std::vector<Bytes> files;
  std::string command =
      "python3 " KEZ_RESTORE_TEST_DIR "/make_mailbox.py " + (root_ / "mbox").string();
  for (int i = 0; i < 6; ++i) {
    files.push_back(random_bytes(1500 + 1000 * i, 30 + i));
    KezOptions o;
    o.name = "MAIL" + std::to_string(i) + "   BIN";
    fs::path text = root_ / ("t" + std::to_string(i) + ".txt");
    write_file(text, join(kez_volume_lines(files.back(), o, 0)));
    command += " " + text.string();
  }
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int i = 0; i < 6; ++i) fs::remove(root_ / ("t" + std::to_string(i) + ".txt"));
  run(read_file(root_ / "mbox"), true);
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(read_file(root_ / ("mail" + std::to_string(i) + ".bin")) == as_string(files[i]))
        << "file " << i;
  EXPECT_EQ(platform_->files, 6);
}

}  // namespace
}  // namespace kez_test

namespace kez_test {
namespace {

// What a terminal shows of the console text: CR returns, backspace steps back, the rest
// overwrites.
struct Screen : kez::RestorePlatform {
  std::string line;
  size_t column = 0;
  int writes = 0;
  uint32_t clock = 0;  // hundredths of a second
  uint32_t clock_hundredths() override { return clock; }
  void console(std::string_view text) override {
    ++writes;
    for (char c : text) {
      if (c == '\r') {
        column = 0;
      } else if (c == '\b') {
        if (column > 0) --column;
      } else {
        if (column >= line.size()) line.resize(column + 1, ' ');
        line[column++] = c;
      }
    }
  }
};

TEST(ProgressLine, ShowsCounterAndMarksAsTheyChange) {
  Screen screen;
  kez::ProgressLine progress;
  progress.begin(screen, 12, "test.bin", "m");
  progress.show_output(screen, '>', "test.000", 1234, 3, false);
  progress.flush(screen);
  EXPECT_EQ(screen.line.substr(0, 48), "[12] test.bin(m) > test.000: (0/1234) ...       ");
  EXPECT_EQ(screen.line.size(), kez::ProgressLine::width);
  for (int i = 1; i <= 1000; ++i) {
    progress.line_done(screen);
    if (i % 300 == 0) progress.block_mark(screen, i == 600 ? '2' : 'o');
  }
  progress.flush(screen);
  EXPECT_EQ(screen.line.substr(0, 44), "[12] test.bin(m) > test.000: (1000/1234) o2o");
  EXPECT_EQ(screen.column, 34u);     // just after the counter
  progress.block_mark(screen, 'x');  // the marks move left once the dots are used up
  EXPECT_EQ(screen.line.substr(41, 4), "2ox ");
}

// Paced, the line is drawn only when the clock has moved on by a tenth of a second, and it
// ends as the unpaced line does: counter, marks and cursor.
TEST(ProgressLine, PacedRedrawsFollowTheClockAndEndInTheFinalState) {
  Screen paced_screen, every_screen;
  kez::ProgressLine paced, every;
  paced.set_paced(true);
  for (auto [line, screen] : {std::pair{&paced, &paced_screen}, {&every, &every_screen}}) {
    line->begin(*screen, 12, "test.bin", "m");
    line->show_output(*screen, 0, "", 99990, 40, false);
    line->flush(*screen);
  }
  const int writes_at_start = paced_screen.writes;
  // The unpaced line's own writes wait in its buffer until flushed.
  auto expect_same_screens = [&] {
    every.flush(every_screen);
    EXPECT_EQ(paced_screen.line, every_screen.line);
    EXPECT_EQ(paced_screen.column, every_screen.column);
  };
  auto run = [&](int from, int to) {
    for (int i = from; i <= to; ++i) {
      for (auto [line, screen] : {std::pair{&paced, &paced_screen}, {&every, &every_screen}}) {
        line->line_done(*screen);
        if (i % 62 == 0) line->block_mark(*screen, i % 124 == 0 ? '1' : 'o');
      }
    }
  };
  run(1, 3000);  // within one tenth of a second: nothing drawn
  EXPECT_EQ(paced_screen.writes, writes_at_start);
  every.flush(every_screen);
  EXPECT_NE(paced_screen.line, every_screen.line);
  // The clock moved on: the whole line (marks changed) once the clock is next asked.
  paced_screen.clock += kez::ProgressLine::redraw_interval;
  int next = 3001;
  while (paced_screen.writes == writes_at_start &&
         next <= 3000 + int(kez::ProgressLine::changes_per_clock))
    run(next, next), ++next;
  EXPECT_EQ(paced_screen.writes, writes_at_start + 1);
  expect_same_screens();
  // Not yet a tenth of a second since: what changed is owed until the next message.
  paced_screen.clock += kez::ProgressLine::redraw_interval - 1;
  run(next, next + 2 * kez::ProgressLine::changes_per_clock);
  EXPECT_EQ(paced_screen.writes, writes_at_start + 1);
  paced.flush(paced_screen);
  EXPECT_EQ(paced_screen.writes, writes_at_start + 2);
  expect_same_screens();
  // One digit more moves the rest of the line: drawn whole at the next redraw.
  run(next + 2 * kez::ProgressLine::changes_per_clock + 1, 10000);
  paced_screen.clock += 100;
  paced.flush(paced_screen);
  expect_same_screens();
  EXPECT_EQ(paced_screen.writes, writes_at_start + 3);
}

}  // namespace
}  // namespace kez_test
