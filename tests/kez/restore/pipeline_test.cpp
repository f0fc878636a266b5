/*
 * Feeds kez text through the restore pipeline and checks what reaches the recording sink. A
 * typical test makes repeatable random bytes, has kez_volume_lines lay them out, edits single
 * lines, joins them and passes the text to restore_text, whose result holds the end reason and the
 * files as the sink saw them. The marks string has one character per block: 'o' for a block that
 * needed no repair, a digit for the number of lines rebuilt, 'x' for a block given up. The last
 * tests drive RestorePipeline directly, to set the sink's answer or to make the input fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "kez/format/crc.h"
#include "kez/format/line_codec.h"
#include "kez_text.h"
#include "restore_harness.h"

namespace kez_test {
namespace {

using kez::format::BlockFormat;
using kez::format::geometry;
using kez::format::RestoreEnd;
using kez::format::RestoreFailure;

constexpr BlockFormat all_formats[] = {BlockFormat::seven_bit, BlockFormat::eight_bit,
                                       BlockFormat::shift_jis, BlockFormat::non_kana,
                                       BlockFormat::old};

std::string format_name(BlockFormat f) {
  // Indexed by the enumerator's value, so the order must follow BlockFormat, and a new format
  // needs a name here before it is used in a trace.
  const char* names[] = {"7bit", "8bit", "sjis", "nonkana", "old"};
  return names[size_t(f)];
}

// Restores text that holds exactly one kez file and expects it back intact.
void expect_one_file(const RunResult& r, const Bytes& file, const std::string& marks = "") {
  // An ASSERT returns from this helper only, not from the test that called it; the size check has
  // to come before files[0] is touched.
  ASSERT_EQ(r.end, RestoreEnd::end_of_input);
  ASSERT_EQ(r.sink.files.size(), 1u);
  const Restored& got = r.sink.files[0];
  EXPECT_FALSE(got.failed) << int(got.failure);
  EXPECT_TRUE(got.ended);
  EXPECT_TRUE(got.data == file) << "restored " << got.data.size() << " of " << file.size();
  // Empty marks mean that the caller does not care which blocks were repaired, only that the data
  // came back.
  if (!marks.empty()) EXPECT_EQ(got.marks, marks);
  // Rebuilt lines count as done too, so the total must be reached even after losses.
  EXPECT_EQ(got.lines_done, got.info.total_lines);
}

TEST(RestorePipeline, EveryFormatAndBoundarySizeRoundTrips) {
  for (BlockFormat format : all_formats) {
    const auto& g = geometry(format);
    const size_t dd = g.data_bytes_per_block();
    // The stream is the file plus two CRC bytes, which is why the sizes cluster just below the
    // limits. With 3600 bytes per 7bit block, 3598 fills one block exactly, 3599 pushes one CRC
    // byte into a second block, and 3600 pushes both.
    for (size_t size :
         {size_t(1), size_t(g.payload_size - 2), size_t(g.payload_size - 1), size_t(g.payload_size),
          dd - 3, dd - 2, dd - 1, dd, dd + 1, 2 * dd - 2, 2 * dd - 1, 3 * dd + 77}) {
      for (bool old_header : {false, true}) {
        SCOPED_TRACE(format_name(format) + " size " + std::to_string(size) +
                     (old_header ? " old header" : ""));
        // The seed depends on size and format but not on the header form, so both forms carry the
        // same file and a failing combination can be repeated.
        Bytes file = random_bytes(size, uint32_t(size * 7 + unsigned(format)));
        KezOptions o;
        o.format = format;
        o.old_header = old_header;
        auto lines = kez_volume_lines(file, o, 0);
        RunResult r = restore_text(join(lines));
        expect_one_file(r, file);
        EXPECT_EQ(r.sink.files[0].info.header_line, 2u);
      }
    }
  }
}

TEST(RestorePipeline, AnyTwoLostLinesOfAFullBlockAreRebuilt) {
  for (BlockFormat format : {BlockFormat::seven_bit, BlockFormat::shift_jis, BlockFormat::old}) {
    const auto& g = geometry(format);
    Bytes file = random_bytes(g.data_bytes_per_block() - 2, 5);  // exactly one full block
    KezOptions o;
    o.format = format;
    auto lines = kez_volume_lines(file, o, 0);
    const unsigned slots = g.lines_per_block;
    int runs = 0;
    for (unsigned a = 1; a <= slots; ++a) {
      // Starting at a makes the pair a == b stand for a single lost line. For the 62 slots of 7bit
      // that is 62 * 63 / 2 = 1953 runs.
      for (unsigned b = a; b <= slots; ++b) {
        // All pairs for 7bit; a sample of the others keeps the test quick.
        if (format != BlockFormat::seven_bit && (a * 7 + b) % 11 != 0) continue;
        auto damaged = lines;
        damaged.erase(damaged.begin() + find_line(damaged, 0, b));
        // With a == b the line is already gone and find_line would give -1, so the second erase
        // must be skipped. Otherwise the slot is looked up afresh, and the first erase cannot have
        // shifted it to a wrong index.
        if (a != b) damaged.erase(damaged.begin() + find_line(damaged, 0, a));
        SCOPED_TRACE(format_name(format) + " lost " + std::to_string(a) + "," + std::to_string(b));
        RunResult r = restore_text(join(damaged));
        expect_one_file(r, file, a == b ? "1" : "2");
        // Stops at the first bad pair, since the helper cannot end this test itself and the
        // remaining pairs would repeat the failure many times over.
        if (HasFailure()) return;
        ++runs;
      }
    }
    // Guards the sampling condition: a filter that let hardly any pair through would otherwise
    // pass without testing anything.
    EXPECT_GT(runs, 10);
  }
}

// Damage that the pipeline must repair, each on a three-block 8bit and 7bit file.
struct RepairCase {
  // Takes the lines by value, so a case may edit its copy freely while the next case starts from
  // undamaged lines. The marks are compared for both formats, so a case must cost each block the
  // same number of lines in either one.
  const char* name;
  bool ignore_line_ends;
  std::function<std::string(std::vector<KezLine>)> damage;
  const char* marks;
};

std::string corrupt(std::string line, size_t at) {
  // Picks 'B' when the character already is 'A', so the line really changes whatever stood there.
  // The index must lie inside the line.
  line[at] = line[at] == 'A' ? 'B' : 'A';
  return line;
}

// A line whose character was changed fails its check and is treated as lost, which is why it shows
// up as a digit in the marks. Junk, duplicates and other line ends cost no line at all, so those
// cases expect "ooo".
const RepairCase repair_cases[] = {
    {"lines 4 and 9 of block 1 lost", false,
     [](std::vector<KezLine> l) {
       l.erase(l.begin() + find_line(l, 1, 9));
       l.erase(l.begin() + find_line(l, 1, 4));
       return join(l);
     },
     "o2o"},
    {"a character changed in two lines", false,
     [](std::vector<KezLine> l) {
       l[find_line(l, 0, 3)].text = corrupt(l[find_line(l, 0, 3)].text, 30);
       l[find_line(l, 2, 1)].text = corrupt(l[find_line(l, 2, 1)].text, 5);
       return join(l);
     },
     "1o1"},
    {"a duplicated data line and check line", false,
     [](std::vector<KezLine> l) {
       int i = find_line(l, 0, 7);
       l.insert(l.begin() + i, l[i]);
       int j = find_line(l, 1, 62);  // the diagonal slot of 7bit; absent in 8bit
       if (j < 0) j = find_line(l, 1, 68);
       l.insert(l.begin() + j, l[j]);
       return join(l);
     },
     "ooo"},
    {"junk and prefix characters before lines", false,
     [](std::vector<KezLine> l) {
       std::string s;
       // Puts three characters, one or none in front of the lines in turn, so a record has to be
       // found at different columns and not just at the start of a line.
       for (size_t i = 0; i < l.size(); ++i)
         s += std::string(i % 3 == 0 ? " `~" : (i % 3 == 1 ? "{" : "")) + l[i].text + "\r\n";
       return "junk before\r\n\x01\x02\xff\r\n" + s + "trailing text\r\n";
     },
     "ooo"},
    {"a mail message around the text", false,
     [](std::vector<KezLine> l) {
       return std::string(
                  "From: someone@example.org\r\nSubject: files\r\n\r\n"
                  "> Could you send it again?\r\n> Thanks!\r\n\r\nHere it is:\r\n\r\n") +
              join(l) + "\r\n-- \r\nSomeone, somewhere\r\n";
     },
     "ooo"},
    {"lines broken in two, with /lf", true,
     [](std::vector<KezLine> l) {
       std::string s;
       for (auto& line : l) {
         // Header records are cut as well, so with line ends ignored even the start of the file
         // depends on joining the halves.
         size_t half = line.text.size() / 2;
         s += line.text.substr(0, half) + "\r\n" + line.text.substr(half) + "\r\n";
       }
       return s;
     },
     "ooo"},
    {"quotation marks before every line, with /lf", true,
     [](std::vector<KezLine> l) { return "> " + join(l, "\r\n> "); }, "ooo"},
    {"only LF line ends", false, [](std::vector<KezLine> l) { return join(l, "\n"); }, "ooo"},
};

TEST(RestorePipeline, RepairsTransferDamage) {
  for (BlockFormat format : {BlockFormat::seven_bit, BlockFormat::eight_bit}) {
    const auto& g = geometry(format);
    // For 7bit this is 10300 bytes, 10302 with the CRC: two full blocks and a third of 3102 bytes,
    // so the short last block is exercised too.
    Bytes file = random_bytes(3 * g.data_bytes_per_block() - 500, 11);
    KezOptions o;
    o.format = format;
    auto lines = kez_volume_lines(file, o, 0);
    for (const RepairCase& c : repair_cases) {
      SCOPED_TRACE(format_name(format) + ": " + c.name);
      RunResult r = restore_text(c.damage(lines), c.ignore_line_ends);
      expect_one_file(r, file, c.marks);
    }
  }
}

TEST(RestorePipeline, BrokenLinesAreLostWithoutLf) {
  Bytes file = random_bytes(500, 3);
  KezOptions o;
  o.format = BlockFormat::eight_bit;
  std::string s;
  for (auto& line : kez_volume_lines(file, o, 0)) {
    // The same cut as in the /lf repair case. Without that mode neither half of a header record
    // passes as a line, so no file is even begun.
    size_t half = line.text.size() / 2;
    s += line.text.substr(0, half) + "\r\n" + line.text.substr(half) + "\r\n";
  }
  RunResult r = restore_text(s);
  EXPECT_TRUE(r.sink.files.empty());
}

TEST(RestorePipeline, FirstHeaderDamagedSecondStartsTheFile) {
  Bytes file = random_bytes(1000, 4);
  auto lines = kez_volume_lines(file, {}, 0);
  lines[1].text = corrupt(lines[1].text, 20);
  RunResult r = restore_text(join(lines));
  expect_one_file(r, file);
  EXPECT_EQ(r.sink.files[0].info.header_line, 3u);
  EXPECT_EQ(r.sink.headers_found, 1);
}

TEST(RestorePipeline, TwoFilesBackToBackFirstLastLineLost) {
  Bytes a = random_bytes(5000, 1), b = random_bytes(700, 2);
  KezOptions oa, ob;
  ob.name = "OTHER   DAT";
  auto la = kez_volume_lines(a, oa, 0);
  la.pop_back();  // the last diagonal-check line
  auto lb = kez_volume_lines(b, ob, 0);
  RunResult r = restore_text(join(la) + join(lb));
  ASSERT_EQ(r.sink.files.size(), 2u);
  EXPECT_EQ(r.sink.files[0].data, a);
  // 5000 bytes and the CRC make blocks of 3600 and 1402. The second block is still waiting for its
  // last line when the next file's header arrives, and has to be completed from what it has.
  EXPECT_EQ(r.sink.files[0].marks, "o1");
  EXPECT_TRUE(r.sink.files[0].ended);
  EXPECT_EQ(r.sink.files[1].data, b);
  EXPECT_TRUE(r.sink.files[1].ended);
}

TEST(RestorePipeline, ThreeLostLinesAbortWithTheErrorLinesReport) {
  Bytes a = random_bytes(2 * 3600, 9), b = random_bytes(100, 8);
  // Two check lines can make up for two lost lines, so a third loss in the same block is the
  // smallest damage that must abort the file.
  auto la = kez_volume_lines(a, {}, 0);
  // Block 1 loses lines 2, 3 and 5; the text has 4 lines before block 0, 62 lines in it.
  for (unsigned slot : {5u, 3u, 2u}) la.erase(la.begin() + find_line(la, 1, slot));
  KezOptions ob;
  ob.name = "NEXT    BIN";
  std::string text = join(la) + join(kez_volume_lines(b, ob, 0));
  RunResult r = restore_text(text);
  ASSERT_EQ(r.sink.files.size(), 2u);
  const Restored& bad = r.sink.files[0];
  EXPECT_TRUE(bad.failed);
  EXPECT_EQ(bad.failure, RestoreFailure::too_many_errors);
  EXPECT_EQ(bad.marks, "ox");
  EXPECT_EQ(bad.data.size(), 3600u);  // the first block was handed over before the abort
  ASSERT_EQ(bad.error_lines.size(), 3u);
  // Line 1 of block 1 is input line 67, line 4 input line 68: each look begins on the line
  // whose line end is still unread.
  EXPECT_EQ(bad.error_lines[0].input_line, 67u);
  // For these slots the character is the slot number added to 34: slot 2 gives 36 '$', slot 3
  // gives 37 '%' and slot 5 gives 39 '\''.
  EXPECT_EQ(bad.error_lines[0].line_character, '$');
  EXPECT_EQ(bad.error_lines[1].input_line, 68u);
  EXPECT_EQ(bad.error_lines[1].line_character, '%');
  EXPECT_EQ(bad.error_lines[2].input_line, 68u);
  EXPECT_EQ(bad.error_lines[2].line_character, '\'');
  // Giving up the first file must not end the search: the remaining lines of that file are passed
  // over and the next header starts a new one.
  EXPECT_EQ(r.sink.files[1].data, b);
}

TEST(RestorePipeline, LostDiagonalLineOfTheLastBlockIsReportedAsTheSenderNumberedIt) {
  Bytes a = random_bytes(100, 9);
  auto la = kez_volume_lines(a, {}, 0);
  la.erase(la.begin() + find_line(la, 0, 62));
  la.erase(la.begin() + find_line(la, 0, 61));
  la.erase(la.begin() + find_line(la, 0, 2));
  RunResult r = restore_text(join(la));
  ASSERT_EQ(r.sink.files.size(), 1u);
  ASSERT_EQ(r.sink.files[0].error_lines.size(), 3u);
  EXPECT_EQ(r.sink.files[0].error_lines[2].line_character, 'c');  // line 63 of version 1
}

TEST(RestorePipeline, ChecksumFailuresAreReported) {
  using kez::format::HeaderFields;
  Bytes file = random_bytes(4000, 12);
  struct Case {
    const char* name;
    // Gets both the options and the fields because the faults sit in different places: the stream
    // CRC is spoiled when the blocks are laid out, the others in the header record.
    std::function<void(KezOptions&, HeaderFields&)> change;
    RestoreFailure expected;
  };
  const Case cases[] = {
      {"stream CRC-16", [](KezOptions& o, HeaderFields&) { o.stream_crc_xor = 0x0100; },
       RestoreFailure::stream_crc},
      {"file CRC-32", [](KezOptions&, HeaderFields& f) { f.file_crc32 ^= 1; },
       RestoreFailure::file_crc32},
      {"file CRC-16", [](KezOptions&, HeaderFields& f) { f.file_crc16 ^= 1; },
       RestoreFailure::file_crc16},
      {"volume CRC-16",
       [](KezOptions&, HeaderFields& f) {
         f.volume = 1;
         // 4000 / 3999 + 1 gives two volumes. This one carries 3999 bytes, so its own CRC is the
         // one to be checked, and a mismatch is reported under the same code as for the file
         // CRC-16.
         f.volume_size = 4000 - 1;  // two volumes, this is the first
         f.flags |= kez::format::header_flag_volume_crc16;
         f.volume_crc16 ^= 1;
       },
       RestoreFailure::file_crc16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KezOptions o;
    HeaderFields f = header_fields(file, o);
    // Must run before kez_volume_lines, which reads the stream CRC damage from o, and after
    // header_fields, whose correct values the case alters.
    c.change(o, f);
    Bytes carried = file;
    if (f.volume) carried.resize(f.volume_size);
    // Volume 0 is passed even for the volume case, so that no part line is added and the header
    // copies stay at indices 1 to 3, where they are replaced below.
    auto lines = kez_volume_lines(carried, o, 0);
    // XOR can be applied in either order, so the bit flipped by the case survives when the real
    // CRC of the carried bytes is folded in.
    if (f.volume) f.volume_crc16 ^= kez::format::crc16(carried);
    for (int i = 1; i <= 3; ++i) lines[i].text = header_record_text(f);
    RunResult r = restore_text(join(lines));
    ASSERT_EQ(r.sink.files.size(), 1u);
    EXPECT_TRUE(r.sink.files[0].failed);
    EXPECT_EQ(r.sink.files[0].failure, c.expected);
    EXPECT_FALSE(r.sink.files[0].ended);
    // No line is missing in these files, so a checksum failure comes without a list of error
    // lines.
    EXPECT_TRUE(r.sink.files[0].error_lines.empty());
  }
}

// A line that passes its check but carries other bytes (made so on purpose here) spoils the
// lines rebuilt from it: the stream CRC-16 still finds the block wrong, whichever way it is
// computed for a block with rebuilt lines.
TEST(RestorePipeline, LinesRebuiltFromAWrongLineFailTheStreamCheck) {
  using namespace kez::format;
  Bytes file = random_bytes(3 * 3600, 14);
  auto lines = kez_volume_lines(file, {}, 0);
  // This reference is good only until the first erase below, which moves the elements behind it;
  // the new text has to be stored before that.
  KezLine& wrong = lines[size_t(find_line(lines, 0, 5))];
  const std::vector<uint8_t> text(wrong.text.begin(), wrong.text.end());
  // decode_line takes the first character as a separate argument, so the source begins at the
  // second one. It reads from text, which must outlive it.
  CharSource source(std::span<const uint8_t>(text).subspan(1));
  LineRecord record{};
  ASSERT_TRUE(decode_line(Encoding::seven_bit, text[0], source, record).accepted());
  record[10] ^= 0x20;
  // The check sits behind the 61 bytes it covers. Computing it again after the flipped bit is what
  // lets the line be accepted.
  put_crc16(record.data() + 61, crc16({record.data(), 61}));
  std::vector<uint8_t> encoded(max_text_line_length);
  encoded.resize(encode_line(Encoding::seven_bit, record, 0, encoded));
  wrong.text.assign(encoded.begin(), encoded.end());
  lines.erase(lines.begin() + find_line(lines, 0, 9));
  lines.erase(lines.begin() + find_line(lines, 0, 4));
  RunResult r = restore_text(join(lines));
  ASSERT_EQ(r.sink.files.size(), 1u);
  EXPECT_TRUE(r.sink.files[0].failed);
  EXPECT_EQ(r.sink.files[0].failure, RestoreFailure::stream_crc);
}

TEST(RestorePipeline, EndOfInputInsideTheLastBlock) {
  // The data fills three blocks exactly, so the fourth holds the two CRC bytes alone and is sent
  // as one data line and two check lines. Dropping two leaves the data line, which is enough;
  // dropping three leaves nothing of the block.
  Bytes file = random_bytes(3 * 3600, 13);
  auto lines = kez_volume_lines(file, {}, 0);
  auto two_lost = lines;
  two_lost.resize(two_lost.size() - 2);
  expect_one_file(restore_text(join(two_lost)), file, "ooo2");
  auto three_lost = lines;
  three_lost.resize(three_lost.size() - 3);
  RunResult r = restore_text(join(three_lost));
  ASSERT_EQ(r.sink.files.size(), 1u);
  EXPECT_EQ(r.sink.files[0].failure, RestoreFailure::too_many_errors);
}

// A record with the number of the last line placed is passed over only when it is that very
// line again: after everything from one column-check line to the next is lost, the second one
// belongs to the next block.
TEST(RestorePipeline, ADuplicateIsOnlyTheSameLine) {
  const auto& g = geometry(BlockFormat::seven_bit);
  const unsigned column = g.payload_size + 1u, diagonal = g.lines_per_block;
  Bytes file = random_bytes(3599, 15);  // a full block and an extra one for the last CRC byte
  auto lines = kez_volume_lines(file, {}, 0);
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, unsigned>> lost;  // block, slot
    int duplicated_block;                             // the column-check line given twice
    const char* marks;
  };
  // In the first case the two column-check lines become neighbours with the same number but
  // different content. Taking the second for a duplicate would leave block 1 with nothing, instead
  // of the two rebuilt lines that "22" asks for.
  const Case cases[] = {
      {"two lines in each block, nothing between the column-check lines",
       {{0, 7}, {0, diagonal}, {1, 1}, {1, diagonal}},
       -1,
       "22"},
      {"a data line and the diagonal line of the first block", {{0, 7}, {0, diagonal}}, -1, "2o"},
      {"a column-check line given twice", {}, 0, "oo"},
      {"the extra block's column-check line given twice", {{1, 1}}, 1, "o1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto damaged = lines;
    // Copies are inserted before the losses are applied. No case removes a column-check line, so
    // both copies are still there afterwards.
    if (c.duplicated_block >= 0) {
      int at = find_line(damaged, uint32_t(c.duplicated_block), column);
      damaged.insert(damaged.begin() + at, damaged[at]);
    }
    for (auto [block, slot] : c.lost)
      damaged.erase(damaged.begin() + find_line(damaged, block, slot));
    expect_one_file(restore_text(join(damaged)), file, c.marks);
  }
}

TEST(RestorePipeline, OutOfOrderLineCountsExpectedLinesAsMissing) {
  Bytes file = random_bytes(3000, 14);
  auto lines = kez_volume_lines(file, {}, 0);
  int at = find_line(lines, 0, 10);
  lines.insert(lines.begin() + at, lines[find_line(lines, 0, 2)]);  // a stray copy of line 2
  RunResult r = restore_text(join(lines));
  ASSERT_EQ(r.sink.files.size(), 1u);
  EXPECT_EQ(r.sink.files[0].failure, RestoreFailure::too_many_errors);
}

TEST(RestorePipeline, UnacceptableHeadersAreSkippedAndTheNextFileIsFound) {
  using kez::format::HeaderFields;
  Bytes good = random_bytes(300, 15);
  KezOptions og;
  og.name = "GOOD    BIN";
  struct Case {
    const char* name;
    std::function<void(HeaderFields&)> change;
  };
  const Case cases[] = {
      {"format code 0909", [](HeaderFields& f) { f.format_code = 0x0909; }},
      {"record size 69 with 7bit", [](HeaderFields& f) { f.record_size = 69; }},
      {"volume 251", [](HeaderFields& f) { f.volume = 251; }},
      {"volume without size",
       [](HeaderFields& f) {
         f.volume = 1;
         f.volume_size = 0;
       }},
      {"volume above M",
       [](HeaderFields& f) {
         // 300 / 100 + 1 makes four volumes, so number 5 is one too many.
         f.volume = 5;
         f.volume_size = 100;
         f.file_size = 300;
       }},
      {"more than 250 volumes",
       [](HeaderFields& f) {
         // One byte per volume would make 300 / 1 + 1 = 301 volumes, although the volume number
         // itself is in range.
         f.volume = 1;
         f.volume_size = 1;
         f.file_size = 300;
       }},
      {"size near 4 GiB", [](HeaderFields& f) { f.file_size = 0xFFFFFFFF; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from fields that would be accepted, so the single change made by the case is the only
    // ground for refusing the header.
    HeaderFields f = header_fields(good, {});
    c.change(f);
    std::vector<uint8_t> record(63);
    kez::format::build_header_record(f, kez::format::HeaderForm::new_form, record);
    uint8_t text[96];
    size_t n = kez::format::encode_line(kez::format::Encoding::seven_bit, record, 0, text);
    std::string h(text, text + n);
    // The bad header is given three times, as a sender would, to show that its copies are not
    // reported again.
    std::string input = h + "\r\n" + h + "\r\n" + h + "\r\n" + join(kez_volume_lines(good, og, 0));
    RunResult r = restore_text(input);
    EXPECT_EQ(r.sink.unacceptable, 1);  // its copies are passed over
    ASSERT_EQ(r.sink.files.size(), 1u);
    EXPECT_EQ(r.sink.files[0].data, good);
  }
}

TEST(RestorePipeline, VolumesGoToTheirOffsets) {
  // size = k * S - 1, and a size that is a multiple of S (its last volume carries no data).
  for (size_t size : {size_t(3 * 1000 - 1), size_t(3000)}) {
    SCOPED_TRACE(size);
    Bytes file = random_bytes(size, 16);
    KezOptions o;
    o.volume_size = 1000;
    auto volumes = kez_volumes(file, o);
    // 2999 bytes make three volumes and 3000 bytes make four.
    EXPECT_EQ(volumes.size(), size / 1000 + 1);
    std::string text;
    for (size_t v = volumes.size(); v-- > 0;) text += join(volumes[v]);  // out of order
    RunResult r = restore_text(text);
    ASSERT_EQ(r.sink.files.size(), volumes.size());
    // Starts zero-filled, so a volume that is missing or written to a wrong offset shows up in the
    // final comparison.
    Bytes joined(size);
    for (const Restored& got : r.sink.files) {
      EXPECT_TRUE(got.ended);
      EXPECT_EQ(got.info.volumes, volumes.size());
      // Keeps the copy below inside joined. The empty last volume of the 3000-byte file sits at
      // offset 3000 with no data, which still passes.
      ASSERT_LE(got.info.output_offset + got.data.size(), size);
      std::copy(got.data.begin(), got.data.end(), joined.begin() + got.info.output_offset);
    }
    EXPECT_EQ(joined, file);
  }
}

TEST(RestorePipeline, LongAttemptsStepBackWithLf) {
  // An 8bit line start followed by a run that no 8bit line contains swallows the next line in
  // its attempt; /lf must come back to it even when the window cannot hold the attempt.
  Bytes file = random_bytes(400, 17);
  KezOptions o;
  o.format = BlockFormat::eight_bit;
  auto lines = kez_volume_lines(file, o, 0);
  int at = find_line(lines, 0, 2);
  // Given as header_line so that find_line does not take it for a line of the block. Its 20001
  // characters are far more than the 4096-byte window used below.
  lines.insert(lines.begin() + at, {"%" + std::string(20000, '$'), KezLine::header_line});
  std::string text = join(lines);
  expect_one_file(restore_text(text, true, 4096, true), file, "o");
  // An input that cannot be positioned ends the attempt when the window is full, so the step
  // back still finds that line.
  expect_one_file(restore_text(text, true, 4096, false), file, "o");
}

// With line ends ignored a line check passes by chance now and then in text in front of a record
// (a title line running on into the next line, the quotation marks of a reply); the record
// must still be found. Megabytes of text meet that chance.
TEST(RestorePipeline, TextInFrontOfRecordsDoesNotHideThemWithLf) {
  Bytes file = random_bytes(6'000'000, 21);
  auto lines = kez_volume_lines(file, {}, 0);
  struct Case {
    const char* name;
    size_t title_every;
    std::string quote;
  };
  for (const Case& c : {Case{"title lines", 50, ""}, Case{"quoted once", 0, "> "},
                        Case{"quoted twice", 0, "> > "}}) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      // The test for zero has to come first, because the quoted cases use 0 for no titles and the
      // remainder would divide by it. With 50, a title goes in front of indices 49, 99 and so on.
      if (c.title_every != 0 && i % c.title_every == c.title_every - 1)
        text += "--- test.bin (" + std::to_string(i + 1) + "/" + std::to_string(lines.size()) +
                ") ---\r\n";
      text += c.quote + lines[i].text + "\r\n";
    }
    RunResult r = restore_text(text, true);
    ASSERT_EQ(r.sink.files.size(), 1u);
    EXPECT_TRUE(r.sink.files[0].ended);
    // Marks are not compared, so a block that needed a repair is still accepted as long as the
    // data is complete.
    EXPECT_TRUE(r.sink.files[0].data == file);
  }
}

TEST(RestorePipeline, JunkNeverStopsTheSearch) {
  Bytes file = random_bytes(2000, 18);
  std::string junk;
  auto noise = random_bytes(30000, 19);
  junk.assign(noise.begin(), noise.end());
  for (bool lf : {false, true}) {
    SCOPED_TRACE(lf);
    // The same noise stands on both sides: in front it must not hide the header, and behind it
    // must not disturb a file that is already finished.
    RunResult r = restore_text(junk + "\r\n" + join(kez_volume_lines(file, {}, 0)) + junk, lf);
    expect_one_file(r, file);
  }
}

TEST(RestorePipeline, SkippedFileKeepsItsHeaderSoCopiesArePassedOver) {
  Bytes file = random_bytes(200, 20);
  std::string text = join(kez_volume_lines(file, {}, 0));
  TextInput input(text);
  RecordingSink sink;
  // Set before the pipeline runs, since the sink is asked when the first header is met. If the
  // skipped header were forgotten, the second and third copies would raise headers_found to 3.
  sink.answer = kez::format::BeginAnswer::skip;
  std::vector<uint8_t> window(8192);
  kez::format::RestorePipeline pipeline(input, sink, window, false);
  EXPECT_EQ(pipeline.run(), RestoreEnd::end_of_input);
  EXPECT_EQ(sink.headers_found, 1);
}

}  // namespace
}  // namespace kez_test

namespace kez_test {
namespace {

// A read error ends the input at once with read_error, whatever the pipeline was doing.
class FailingInput : public kez::format::RestoreInput {
 public:
  FailingInput(std::string text, size_t fail_at) : text_(std::move(text)), fail_at_(fail_at) {}
  ReadResult read(uint8_t* destination, uint16_t max) override {
    // The error is raised only on the call after the last good byte, so whatever was read before
    // it has already been delivered.
    if (at_ >= fail_at_) return {0, true};
    // The subtraction cannot wrap, because at_ is below fail_at_ here, and the result fits
    // uint16_t because max bounds it. When the text runs out first, a read gives no bytes and no
    // error.
    size_t n = std::min({size_t(max), fail_at_ - at_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, destination);
    at_ += n;
    return {uint16_t(n), false};
  }

 private:
  std::string text_;
  size_t fail_at_;
  size_t at_ = 0;
};

TEST(RestorePipeline, ReadErrorEndsTheInput) {
  std::string text = join(kez_volume_lines(random_bytes(20000, 21), {}, 0));
  // The failures fall before the first byte, early in the text, and at 9000, where more than one
  // window of 4608 bytes has already been read.
  for (size_t fail_at : {size_t(0), size_t(100), size_t(9000)}) {
    for (bool lf : {false, true}) {
      FailingInput input(text, fail_at);
      RecordingSink sink;
      std::vector<uint8_t> window(4608);
      kez::format::RestorePipeline pipeline(input, sink, window, lf);
      EXPECT_EQ(pipeline.run(), RestoreEnd::read_error) << fail_at;
      // A file may have been begun by then, but it must not be reported as ended.
      for (const auto& f : sink.files) EXPECT_FALSE(f.ended);
    }
  }
}

}  // namespace
}  // namespace kez_test
