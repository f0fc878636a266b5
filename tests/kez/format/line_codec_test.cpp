#include "kez/format/line_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kez/format/alphabets.h"
#include "kez/format/prefix.h"
#include "test_support.h"

namespace kez::format {
namespace {

using test::decode_text;
using test::encode;
using test::random_record;

struct EncodingCase {
  const char* name;
  Encoding encoding;
  uint8_t highest_line_number;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
  *os << c.name;
}

const EncodingCase encodings[] = {
    {"SevenBit", Encoding::seven_bit, 63},
    {"EightBit", Encoding::eight_bit, 69},
    {"EightBitLong", Encoding::eight_bit_long, 69},
    {"shiftjis", Encoding::shift_jis, 73},
    {"nonkana", Encoding::non_kana, 69},
};

// A record followed by one byte, as in a block buffer: the surplus bits come from that byte.
std::vector<uint8_t> record_in_block(std::mt19937& rng, Encoding encoding, uint8_t line) {
  std::vector<uint8_t> block = random_record(rng, line, encoded_record_size(encoding));
  block.push_back(uint8_t(rng()));
  return block;
}

bool record_equals(const LineRecord& decoded, std::span<const uint8_t> expected) {
  if (!std::equal(expected.begin(), expected.end(), decoded.begin())) return false;
  return std::all_of(decoded.begin() + expected.size(), decoded.end(),
                     [](uint8_t b) { return b == 0; });
}

// Decodes from a source that delivers one character per refill, so that no decoder can read
// the line straight from a window.
DecodeResult decode_one_by_one(Encoding encoding, uint8_t first, std::span<const uint8_t> rest,
                               bool line_ends_ignored, LineRecord& record) {
  struct OneByOne {
    const uint8_t* next;
    const uint8_t* end;
  } state{rest.data(), rest.data() + rest.size()};
  auto refill = [](void* context, const uint8_t*& next, const uint8_t*& end) {
    auto* s = static_cast<OneByOne*>(context);
    if (s->next == s->end) return false;
    next = s->next++;
    end = next + 1;
    return true;
  };
  CharSource source({}, line_ends_ignored, refill, &state);
  return decode_line(encoding, first, source, record);
}

class EveryEncoding : public ::testing::TestWithParam<EncodingCase> {};

INSTANTIATE_TEST_SUITE_P(, EveryEncoding, ::testing::ValuesIn(encodings),
                         [](const auto& info) { return std::string(info.param.name); });

// Every line number, random payloads and random surplus bytes: the text has the fixed length
// and decodes back to exactly the record. Where the line number is the lines-per-block value
// the check covers one byte more, so only the old long line passes it.
TEST_P(EveryEncoding, RandomRecordsOfEveryLineNumberRoundTrip) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(7);
  const size_t size = encoded_record_size(c.encoding);
  const Encoding decoder =
      c.encoding == Encoding::eight_bit_long ? Encoding::eight_bit : c.encoding;
  for (unsigned line = 0; line <= c.highest_line_number; ++line) {
    if (c.encoding == Encoding::eight_bit_long && line != 68) continue;
    if (c.encoding == Encoding::eight_bit && line == 68) continue;  // decodes as the long line
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> block = record_in_block(rng, c.encoding, uint8_t(line));
      std::vector<uint8_t> text = encode(c.encoding, block);
      ASSERT_EQ(text.size(), text_line_length(c.encoding));
      ASSERT_EQ(text[0], line_number_character(c.encoding, uint8_t(line)));
      test::Decoded d = decode_text(decoder, text);
      ASSERT_EQ(d.result.characters_read, text.size() - 1);
      bool longer_check = check_length(decoder, uint8_t(line)) > size;
      ASSERT_EQ(d.result.status, longer_check ? DecodeStatus::check_failed : DecodeStatus::accepted)
          << "line " << line;
      ASSERT_TRUE(record_equals(d.record, {block.data(), size})) << "line " << line;
    }
  }
}

// A run of records encoded at once (each line with CR LF) is the lines encoded one by one,
// for runs that reach the block's last byte and outputs with no room to spare; too small an
// output gives 0.
TEST_P(EveryEncoding, RunOfRecordsIsTheLinesOneByOne) {
  const Encoding e = GetParam().encoding;
  const size_t size = encoded_record_size(e), length = text_line_length(e);
  std::mt19937 rng(17);
  const size_t count = 150, stride = size + 3;
  std::vector<uint8_t> block(count * stride);
  for (auto& b : block) b = uint8_t(rng());
  for (size_t i = 0; i < count; ++i) block[i * stride] = uint8_t(rng() % 60);
  std::fill(block.end() - 40, block.end(), uint8_t(0xFF));  // the largest field values
  block[(count - 1) * stride] = 1;
  std::string expected;
  for (size_t i = 0; i < count; ++i) {
    std::vector<uint8_t> line(max_text_line_length + 8);
    line.resize(encode_line(e, block, i * stride, line));
    ASSERT_EQ(line.size(), length);
    expected.append(line.begin(), line.end());
    expected += "\r\n";
  }
  for (size_t first : {size_t(0), count - 3}) {
    std::vector<uint8_t> out((count - first) * (length + 2));
    ASSERT_EQ(encode_lines(e, block, first * stride, stride, count - first, out), out.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), expected.substr(first * (length + 2)));
  }
  std::vector<uint8_t> small(2 * (length + 2) - 1);
  EXPECT_EQ(encode_lines(e, block, 0, stride, 2, small), 0u);
}

// Bytes outside the alphabet inside a line are passed over and do not count.
TEST_P(EveryEncoding, InvalidBytesInsideALineAreSkipped) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(8);
  const uint8_t invalid[] = {' ', 0x7F, 0x00, 0xFF, 0xA0};  // in no alphabet, bit 7 or not
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> block =
        record_in_block(rng, c.encoding, c.encoding == Encoding::eight_bit_long ? 68 : 3);
    std::vector<uint8_t> text = encode(c.encoding, block);
    for (int n = 0; n < 5; ++n)
      text.insert(text.begin() + 1 + rng() % (text.size() - 1), invalid[rng() % 5]);
    test::Decoded d = decode_text(c.encoding, text);
    ASSERT_TRUE(d.result.accepted());
    ASSERT_EQ(d.result.characters_read, text.size() - 1);
    ASSERT_TRUE(record_equals(d.record, {block.data(), encoded_record_size(c.encoding)}));
  }
}

TEST_P(EveryEncoding, LineEndInsideALineRejectsItUnlessLineEndsAreIgnored) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(9);
  std::vector<uint8_t> block =
      record_in_block(rng, c.encoding, c.encoding == Encoding::eight_bit_long ? 68 : 1);
  const std::vector<uint8_t> text = encode(c.encoding, block);
  for (uint8_t line_end : {uint8_t('\r'), uint8_t('\n')}) {
    for (size_t at : {size_t(1), text.size() / 2, text.size() - 1}) {
      std::vector<uint8_t> broken = text;
      broken.insert(broken.begin() + at, line_end);
      test::Decoded d = decode_text(c.encoding, broken);
      EXPECT_EQ(d.result.status, DecodeStatus::line_end);
      EXPECT_EQ(d.result.characters_read, at);  // the line end itself is used up
      EXPECT_TRUE(decode_text(c.encoding, broken, true).result.accepted());
    }
  }
  std::vector<uint8_t> cut(text.begin(), text.end() - 1);
  EXPECT_EQ(decode_text(c.encoding, cut).result.status, DecodeStatus::end_of_input);
}

TEST_P(EveryEncoding, AChangedCharacterFailsTheLine) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(10);
  int accepted = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> block =
        record_in_block(rng, c.encoding, c.encoding == Encoding::eight_bit_long ? 68 : 2);
    std::vector<uint8_t> text = encode(c.encoding, block);
    size_t at = 1 + rng() % (text.size() - 2);
    text[at] = text[at] == text[at + 1] ? text[at - 1] : text[at + 1];
    if (text == encode(c.encoding, block)) continue;
    test::Decoded d = decode_text(c.encoding, text);
    if (d.result.accepted() &&
        !record_equals(d.record, {block.data(), encoded_record_size(c.encoding)}))
      ++accepted;
  }
  EXPECT_EQ(accepted, 0);
}

// None of the prefix candidates can start a line: the decoder rejects it without reading on.
TEST_P(EveryEncoding, PrefixCharacterIsNeverALineStart) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(11);
  std::vector<uint8_t> block = record_in_block(rng, c.encoding, 5);
  std::vector<uint8_t> text = encode(c.encoding, block);
  for (char prefix : prefix_candidates) {
    std::vector<uint8_t> prefixed = text;
    prefixed.insert(prefixed.begin(), uint8_t(prefix));
    test::Decoded d = decode_text(c.encoding, prefixed);
    EXPECT_EQ(d.result.status, DecodeStatus::bad_first_character) << prefix;
    EXPECT_EQ(d.result.characters_read, 0u);
  }
}

// The candidate that starts with `first`, its rest delivered one character per window.
DecodeResult decode_one_by_one(Encoding decoder, uint8_t first, std::span<const uint8_t> rest,
                               LineRecord& record) {
  return decode_one_by_one(decoder, first, rest, false, record);
}

// Within one window the decoder may read the line straight from the buffer; a source that
// delivers one character per refill cannot. Damaged, padded, cut and intact lines must come
// out the same either way.
TEST_P(EveryEncoding, WindowAndCharacterByCharacterReadingAgree) {
  const EncodingCase& c = GetParam();
  std::mt19937 rng(20);
  const uint8_t noise[] = {' ', '\r', '\n', 0xA0, '!', '~', 0x89, 0xE0, 0x40, '#', 0xDF};
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> block = record_in_block(
        rng, c.encoding, c.encoding == Encoding::eight_bit_long ? 68 : uint8_t(rng() % 70));
    std::vector<uint8_t> input = encode(c.encoding, block);
    for (int n = int(rng() % 3); n > 0; --n) {
      size_t at = 1 + rng() % (input.size() - 1);
      if (rng() % 2)
        input.insert(input.begin() + at, noise[rng() % std::size(noise)]);
      else
        input[at] = noise[rng() % std::size(noise)];
    }
    input.resize(input.size() - rng() % 2);
    const Encoding decoder =
        c.encoding == Encoding::eight_bit_long ? Encoding::eight_bit : c.encoding;
    bool ignore = rng() % 4 == 0;

    std::vector<uint8_t> padded(input.begin() + 1, input.end());
    padded.insert(padded.end(), 100, ' ');  // room for the whole line in one window
    CharSource whole(std::span<const uint8_t>(padded.data(), input.size() - 1 + (rng() % 2) * 100),
                     ignore);
    LineRecord from_window{};
    DecodeResult a = decode_line(decoder, input[0], whole, from_window);

    LineRecord from_source{};
    DecodeResult b = decode_one_by_one(decoder, input[0],
                                       {padded.data(), size_t(whole.window_end() - padded.data())},
                                       ignore, from_source);

    ASSERT_EQ(a.status, b.status) << round;
    ASSERT_EQ(a.characters_read, b.characters_read) << round;
    if (a.accepted()) ASSERT_EQ(from_window, from_source) << round;
  }
}

// Every byte value in every place of a 7bit line: the host's window decoder (which takes the
// pairs eight at a time) and a source that hands over one character per window, which takes
// them one by one, agree on the outcome, the characters read and an accepted record.
TEST(SevenBit, EveryByteInEveryPlaceDecodesAsCharacterByCharacter) {
  std::mt19937 rng(21);
  std::vector<uint8_t> block = record_in_block(rng, Encoding::seven_bit, 9);
  const std::vector<uint8_t> text = encode(Encoding::seven_bit, block);
  for (size_t at = 1; at < text.size(); ++at) {
    for (unsigned value = 0; value < 256; ++value) {
      std::vector<uint8_t> input = text;
      input[at] = uint8_t(value);
      std::vector<uint8_t> padded(input.begin() + 1, input.end());
      padded.insert(padded.end(), 4, '!');  // a line that does not end where the decoder stops
      CharSource whole(padded);
      LineRecord from_window{};
      const DecodeResult a = decode_line(Encoding::seven_bit, input[0], whole, from_window);

      LineRecord from_source{};
      const DecodeResult b =
          decode_one_by_one(Encoding::seven_bit, input[0], padded, false, from_source);
      ASSERT_EQ(a.status, b.status) << at << " " << value;
      ASSERT_EQ(a.characters_read, b.characters_read) << at << " " << value;
      if (a.accepted()) ASSERT_EQ(from_window, from_source) << at << " " << value;
    }
  }
}

TEST(SevenBit, ZeroRecordTextAndTheSurplusBit) {
  std::vector<uint8_t> block(64, 0);
  block[0] = 5;
  const std::string zeros = "'" + std::string(75, '!');
  block[63] = 6;  // next line number even
  std::vector<uint8_t> text = encode(Encoding::seven_bit, block);
  EXPECT_EQ(std::string(text.begin(), text.end()), zeros + "!!");
  block[63] = 7;  // odd: the surplus bit makes the last value 4096
  text = encode(Encoding::seven_bit, block);
  EXPECT_EQ(std::string(text.begin(), text.end()), zeros + "P\"");
  // After the last line of a block there is no next byte: zero bits.
  text = encode(Encoding::seven_bit, std::span<const uint8_t>(block).first(63));
  EXPECT_EQ(std::string(text.begin(), text.end()), zeros + "!!");
}

TEST(SevenBit, HighBitCharactersDecodeLikeThePlainOnes) {
  std::mt19937 rng(12);
  std::vector<uint8_t> block = record_in_block(rng, Encoding::seven_bit, 9);
  std::vector<uint8_t> text = encode(Encoding::seven_bit, block);
  for (auto& ch : text) ch |= 0x80;
  test::Decoded d = decode_text(Encoding::seven_bit, text);
  EXPECT_TRUE(d.result.accepted());
  EXPECT_TRUE(record_equals(d.record, {block.data(), 63}));
}

TEST(SevenBit, BlankAndDotAreSkippedAsAreSixBitValuesAbove63) {
  std::mt19937 rng(13);
  std::vector<uint8_t> block = record_in_block(rng, Encoding::seven_bit, 9);
  std::vector<uint8_t> text = encode(Encoding::seven_bit, block);
  text.insert(text.begin() + 1, {' ', '.', '~'});  // '~' is 90: no 6-bit value
  text.insert(text.begin() + 10, {'.', ' '});
  test::Decoded d = decode_text(Encoding::seven_bit, text);
  EXPECT_TRUE(d.result.accepted());
  EXPECT_TRUE(record_equals(d.record, {block.data(), 63}));
}

TEST(SevenBit, StartAndPairValuesOutOfRange) {
  std::vector<uint8_t> block(64, 0);
  block[0] = 5;
  std::vector<uint8_t> text = encode(Encoding::seven_bit, block);
  text[10] = '~';
  text[11] = '~';  // 90 * 91 + 90 is beyond 13 bits
  EXPECT_EQ(decode_text(Encoding::seven_bit, text).result.status, DecodeStatus::out_of_range);
  text[0] = seven_bit_alphabet[64];
  EXPECT_EQ(decode_text(Encoding::seven_bit, text).result.status,
            DecodeStatus::bad_first_character);
}

TEST(EightBit, LineNumberSixtyEightReadsTheLongLine) {
  std::mt19937 rng(14);
  std::vector<uint8_t> record = random_record(rng, 68, 70);
  std::vector<uint8_t> text = encode(Encoding::eight_bit_long, record);
  ASSERT_EQ(text.size(), 80u);
  test::Decoded d = decode_text(Encoding::eight_bit, text);
  EXPECT_TRUE(d.result.accepted());
  EXPECT_EQ(d.result.characters_read, 79u);
  // Cut to 79 characters the long line runs into the end of input.
  text.pop_back();
  EXPECT_EQ(decode_text(Encoding::eight_bit, text).result.status, DecodeStatus::end_of_input);
}

// The check length follows the line number alone, also in formats without a long line: a
// record that is intact over R+1 bytes (its byte R being zero) passes, the same number with an
// ordinary R-byte check does not.
TEST(CheckLength, DependsOnTheLineNumberAlone) {
  EXPECT_EQ(check_length(Encoding::seven_bit, 62), 64u);
  EXPECT_EQ(check_length(Encoding::seven_bit, 61), 63u);
  EXPECT_EQ(check_length(Encoding::shift_jis, 72), 74u);
  EXPECT_EQ(check_length(Encoding::eight_bit, 68), 70u);
  EXPECT_EQ(check_length(Encoding::non_kana, 69), 69u);

  std::mt19937 rng(15);
  for (auto [encoding, line] : {std::pair{Encoding::seven_bit, 62}, {Encoding::shift_jis, 72}}) {
    const size_t r = encoding_geometry(encoding).record_size;
    std::vector<uint8_t> record;
    do {
      record = test::random_bytes(rng, r + 1);
      record[0] = uint8_t(line);
      put_crc16(record.data() + r - 1, crc16({record.data(), r - 1}));
    } while (record[r] != 0);
    record.pop_back();
    test::Decoded d = decode_text(encoding, encode(encoding, record));
    EXPECT_TRUE(d.result.accepted()) << int(line);
  }
}

// Whether the last byte of a shift JIS line stands in first position (not after a lead byte),
// following the position rule from the byte after the line-number character.
bool last_byte_in_first_position(const std::vector<uint8_t>& text) {
  bool second = false;
  for (size_t i = 1; i + 1 < text.size(); ++i) second = !second && is_shift_jis_lead_byte(text[i]);
  return !second;
}

TEST(ShiftJis, LastByteIsNeverALeadByteInFirstPosition) {
  std::mt19937 rng(16);
  int katakana_endings = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> block = record_in_block(rng, Encoding::shift_jis, uint8_t(rng() % 74));
    std::vector<uint8_t> text = encode(Encoding::shift_jis, block);
    if (!last_byte_in_first_position(text)) continue;
    uint8_t last = text.back();
    ASSERT_FALSE(is_shift_jis_lead_byte(last)) << round;
    if (last >= 0xC9 && last <= 0xDF) {
      ++katakana_endings;
      test::Decoded d = decode_text(Encoding::shift_jis, text);
      ASSERT_EQ(d.result.status,
                block[0] == 72 ? DecodeStatus::check_failed : DecodeStatus::accepted);
      ASSERT_TRUE(record_equals(d.record, {block.data(), 73}));
    }
  }
  EXPECT_GT(katakana_endings, 0);
}

// The position rule written out field by field: the reference for the host's encoder.
std::vector<uint8_t> shift_jis_by_the_rule(const std::vector<uint8_t>& record) {
  auto field = [&](unsigned at, unsigned width) {
    unsigned v = 0;
    for (unsigned k = 0; k < width; ++k) v |= ((record[(at + k) / 8] >> ((at + k) % 8)) & 1u) << k;
    return v;
  };
  std::vector<uint8_t> text = {eight_bit_alphabet[field(0, 7)]};
  bool trail_due = false;
  auto put = [&](unsigned index, bool last) {
    uint8_t byte = trail_due ? table_b[index] : table_a[index];
    const bool lead_from_a = !trail_due && is_shift_jis_lead_byte(byte);
    text.push_back(uint8_t(last && lead_from_a ? byte + 0x40 : byte));
    trail_due = lead_from_a;
  };
  for (unsigned i = 0; i < 38; ++i) {
    const unsigned v = field(7 + 15 * i, 15);
    put(v / 182, false);
    put(v % 182, false);
  }
  put(field(577, 7), true);
  return text;
}

TEST(ShiftJis, EncoderFollowsThePositionRule) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> block = record_in_block(rng, Encoding::shift_jis, uint8_t(rng() % 74));
    // Long runs of lead bytes: records of few distinct byte values.
    if (round % 3 == 0)
      for (size_t i = 1; i < 71; ++i) block[i] = uint8_t(0x41 * (rng() % 4));
    ASSERT_EQ(encode(Encoding::shift_jis, block), shift_jis_by_the_rule(block)) << round;
  }
}

// The host decodes shift JIS and 8bit lines within the window by tables and masks, and other
// lines character by character: a byte of interest at any position of a line gives the same
// outcome both ways.
TEST(WindowDecoders, EveryEdgeByteAtEveryPositionAgreesWithCharacterByCharacter) {
  // Invalid in every table, both ends of the lead-byte ranges, katakana stand-ins, table A's
  // last symbols (a pair beyond 15 bits), a line end.
  const uint8_t edges[] = {' ',  0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xC8, 0xC9,
                           0xDF, 0xE0, 0xFD, 0xFF, 0x3E, 0x3F, 0x89, '\n'};
  struct Case {
    Encoding encoding;
    uint8_t line;
  };
  const Case cases[] = {{Encoding::shift_jis, 3},
                        {Encoding::shift_jis, 72},
                        {Encoding::eight_bit, 5},
                        {Encoding::eight_bit_long, 68}};
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    const Encoding decoder =
        c.encoding == Encoding::eight_bit_long ? Encoding::eight_bit : c.encoding;
    for (int record = 0; record < 3; ++record) {
      std::vector<uint8_t> block = record_in_block(rng, c.encoding, c.line);
      std::vector<uint8_t> text = encode(c.encoding, block);
      // One shift JIS line ends with the katakana that stands in for a lead byte.
      while (c.encoding == Encoding::shift_jis && record == 0 &&
             !(last_byte_in_first_position(text) && text.back() >= 0xC9 && text.back() <= 0xDF)) {
        block = record_in_block(rng, c.encoding, c.line);
        text = encode(c.encoding, block);
      }
      for (size_t at = 0; at <= text.size(); ++at)
        for (uint8_t edge : edges) {
          std::vector<uint8_t> input = text;
          if (at < text.size())
            input[at] = edge;
          else
            input.pop_back();  // a cut line
          std::vector<uint8_t> padded(input.begin() + 1, input.end());
          padded.insert(padded.end(), 100, '#');  // the whole line in one window
          CharSource whole(padded);
          LineRecord from_window{};
          DecodeResult a = decode_line(decoder, input[0], whole, from_window);
          LineRecord from_source{};
          DecodeResult b = decode_one_by_one(decoder, input[0], padded, from_source);
          ASSERT_EQ(a.status, b.status) << int(c.line) << " at " << at << " " << int(edge);
          ASSERT_EQ(a.characters_read, b.characters_read) << int(c.line) << " at " << at;
          // Only an accepted record is defined: a rejected one may hold partial bytes.
          if (a.accepted()) ASSERT_EQ(from_window, from_source) << int(c.line) << " at " << at;
          if (at == text.size()) break;
        }
    }
  }
}

TEST(NonKana, ValueAtTheLeadByteBoundary) {
  std::vector<uint8_t> block(70, 0);
  block[0] = 1;
  block[1] = uint8_t(11193 & 0xFF);  // the first 14-bit field starts at bit 8
  block[2] = uint8_t(11193 >> 8);
  std::vector<uint8_t> text = encode(Encoding::non_kana, block);
  ASSERT_EQ(text.size(), 79u);
  EXPECT_EQ(text[1], 0x89);
  EXPECT_EQ(text[2], '@');
}

TEST(NonKana, EveryMixtureOfUnitsGivesSeventyNineBytes) {
  std::mt19937 rng(17);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> block = record_in_block(rng, Encoding::non_kana, uint8_t(rng() % 70));
    // Skew some payloads towards the three-byte units.
    if (round % 2)
      for (size_t i = 1; i < 67; i += 2) block[i] |= 0x80;
    EXPECT_EQ(encode(Encoding::non_kana, block).size(), 79u);
  }
}

TEST(NonKana, FirstCharacterMustBeAsciiBelowSeventy) {
  std::mt19937 rng(18);
  std::vector<uint8_t> text =
      encode(Encoding::non_kana, record_in_block(rng, Encoding::non_kana, 4));
  text[0] = 0x89;
  EXPECT_EQ(decode_text(Encoding::non_kana, text).result.status, DecodeStatus::bad_first_character);
  text[0] = seven_bit_alphabet[70];
  EXPECT_EQ(decode_text(Encoding::non_kana, text).result.status, DecodeStatus::bad_first_character);
}

// A non-kana record built unit by unit, so that every kind of unit and both tails occur
// often: each 14-bit value is drawn from one kind (two ASCII characters; an ASCII character
// and a lead byte, which takes a 7-bit trail; a lead byte and its trail; beyond the table
// for skew towards the last values), followed by the surplus byte of the block buffer.
std::vector<uint8_t> non_kana_record_of_units(std::mt19937& rng, uint8_t line) {
  std::vector<uint8_t> block(70, 0);
  block[0] = line;
  size_t at = 8;
  auto put = [&](unsigned v, unsigned width) {
    for (unsigned i = 0; i < width && at < block.size() * 8; ++i, ++at)
      block[at / 8] |= uint8_t(((v >> i) & 1) << (at % 8));
  };
  const unsigned kind_weights = rng() % 4;  // some records lean towards one kind
  while (at < block.size() * 8) {
    unsigned kind = rng() % 4 == 0 ? kind_weights : rng() % 4;
    unsigned a = rng() % 91, v;
    if (kind == 0)
      v = a * 123 + rng() % 91;
    else if (kind == 1)
      v = a * 123 + 91 + rng() % 32;
    else
      v = 11193 + rng() % (16384 - 11193);
    put(v, 14);
    if (kind == 1) put(rng() % 128, 7);
  }
  return block;
}

// The non-kana encoding a field at a time, as the format defines it; bits beyond the block
// are zero. The counter's final value (-1, -2, -3) tells the tail.
std::vector<uint8_t> non_kana_by_fields(std::span<const uint8_t> block,
                                        int* final_counter = nullptr) {
  size_t at = 8;
  auto field = [&](unsigned width) {
    unsigned v = 0;
    for (unsigned i = 0; i < width; ++i, ++at)
      if (at / 8 < std::min<size_t>(block.size(), 70)) v |= ((block[at / 8] >> (at % 8)) & 1u) << i;
    return v;
  };
  std::vector<uint8_t> text{extended_alphabet[block[0]]};
  int c = 75;
  do {
    unsigned v = field(14);
    if (v < 11193) {
      text.push_back(extended_alphabet[v / 123]);
      text.push_back(extended_alphabet[v % 123]);
      if (v % 123 >= 91) {
        text.push_back(table_b[field(7)]);
        --c;
      }
    } else {
      text.push_back(extended_alphabet[91 + (v - 11193) / 182]);
      text.push_back(table_b[(v - 11193) % 182]);
    }
    c -= 2;
  } while (c >= 0);
  if (final_counter) *final_counter = c;
  if (c == -1) {
    unsigned v = field(13);
    text.push_back(seven_bit_alphabet[v / 91]);
    text.push_back(seven_bit_alphabet[v % 91]);
  } else if (c == -2) {
    text.push_back(seven_bit_alphabet[field(6)]);
  }
  return text;
}

// The host's encoder against the field-at-a-time form: records of every mixture of units, in
// the places encode_line reads them from (with the next line's byte, at the end of a block,
// within a longer block) and into outputs with and without room to spare.
TEST(NonKana, EncoderGivesTheBytesOfTheFieldAtATimeForm) {
  std::mt19937 rng(21);
  int tails[3] = {};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> block = non_kana_record_of_units(rng, uint8_t(rng() % 70));
    if (round % 5 == 0) block = record_in_block(rng, Encoding::non_kana, uint8_t(rng() % 70));
    int counter;
    std::vector<uint8_t> expected = non_kana_by_fields(block, &counter);
    ASSERT_EQ(expected.size(), 79u);
    ++tails[-1 - counter];
    ASSERT_EQ(encode(Encoding::non_kana, block), expected) << round;

    std::vector<uint8_t> at_block_end(block.begin(), block.end() - 1);
    ASSERT_EQ(encode(Encoding::non_kana, at_block_end), non_kana_by_fields(at_block_end)) << round;

    // Outputs from one byte short of the line to a few bytes over: nothing is written beyond
    // the output, whether the line goes there directly or through a copy.
    std::vector<uint8_t> longer = block;
    for (int i = 0; i < 40; ++i) longer.push_back(uint8_t(rng()));
    for (size_t size = 78; size <= 84; ++size) {
      std::vector<uint8_t> output(size + 8, 0xEE);
      size_t written = encode_line(Encoding::non_kana, longer, 0, {output.data(), size});
      ASSERT_EQ(written, size < 79 ? 0u : 79u);
      if (written) ASSERT_TRUE(std::equal(expected.begin(), expected.end(), output.begin()));
      ASSERT_TRUE(std::all_of(output.begin() + size, output.end(), [](uint8_t b) {
        return b == 0xEE;
      })) << size;
    }
  }
  for (int count : tails) EXPECT_GT(count, 100);
}

// The host's non-kana decoder reads a line within the window at once; wherever a character
// is replaced or put in (characters of no alphabet, of the wrong alphabet for the place, ones
// that make a unit, a third character or the tail too large, line ends), it must come to the
// outcome of the character-by-character form.
TEST(NonKana, WindowDecoderAgreesWithTheCharacterForm) {
  std::mt19937 rng(22);
  const uint8_t others[] = {' ',  '\r', 0x00, 0x7F, 0x80, 0x98, 0xA0, 0xC3,
                            0xE9, 0xFF, 0x89, 0xE0, '~',  '!',  '@',  '#'};
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> block = non_kana_record_of_units(rng, uint8_t(rng() % 70));
    put_crc16(block.data() + 67, crc16({block.data(), 67}));
    const std::vector<uint8_t> text = encode(Encoding::non_kana, block);
    auto agree = [&](const std::vector<uint8_t>& line, bool intact) {
      const std::vector<uint8_t> rest(line.begin() + 1, line.end());
      CharSource window(rest);
      LineRecord from_window{}, from_source{};
      DecodeResult a = decode_line(Encoding::non_kana, line[0], window, from_window);
      DecodeResult b = decode_one_by_one(Encoding::non_kana, line[0], rest, false, from_source);
      if (intact) {
        ASSERT_TRUE(a.from_window);
        ASSERT_TRUE(record_equals(from_window, {block.data(), 69}));
      }
      ASSERT_EQ(a.status, b.status);
      ASSERT_EQ(a.characters_read, b.characters_read);
      if (a.status == DecodeStatus::accepted || a.status == DecodeStatus::check_failed)
        ASSERT_EQ(from_window, from_source);
    };
    agree(text, true);
    // Lines of characters drawn from the alphabets and beyond them: units of every kind, and
    // every way of failing, at random places.
    for (int drawing = 0; drawing < 50; ++drawing) {
      std::vector<uint8_t> drawn = text;
      for (size_t at = 1; at < drawn.size(); ++at) {
        const unsigned kind = rng() % 16;
        drawn[at] = kind < 9    ? extended_alphabet[rng() % extended_alphabet.size()]
                    : kind < 15 ? table_b[rng() % table_b.size()]
                                : uint8_t(rng());
      }
      agree(drawn, false);
    }
    for (size_t at = 1; at < text.size(); ++at)
      for (uint8_t other : others) {
        std::vector<uint8_t> changed = text;
        changed[at] = other;
        agree(changed, false);
        changed = text;
        changed.insert(changed.begin() + at, other);
        agree(changed, false);
      }
  }
}

// The restore side reads in pieces: a line that spans windows decodes the same, and the source
// tells how far the attempt went.
TEST(CharSource, LineAcrossRefilledWindows) {
  std::mt19937 rng(19);
  std::vector<uint8_t> block = record_in_block(rng, Encoding::shift_jis, 7);
  std::vector<uint8_t> input = encode(Encoding::shift_jis, block);
  input.push_back('\r');
  input.push_back('\n');
  struct Pieces {
    const std::vector<uint8_t>* input;
    size_t at;
  } pieces{&input, 1};
  auto refill = [](void* context, const uint8_t*& next, const uint8_t*& end) {
    auto* p = static_cast<Pieces*>(context);
    if (p->at >= p->input->size()) return false;
    size_t n = std::min<size_t>(5, p->input->size() - p->at);
    next = p->input->data() + p->at;
    end = next + n;
    p->at += n;
    return true;
  };
  CharSource source({}, false, refill, &pieces);
  LineRecord record{};
  DecodeResult result = decode_line(Encoding::shift_jis, input[0], source, record);
  EXPECT_TRUE(result.accepted());
  EXPECT_EQ(result.characters_read, 77u);
  EXPECT_TRUE(record_equals(record, {block.data(), 73}));
  EXPECT_EQ(source.get(), CharSource::line_end);
  EXPECT_EQ(source.get(), CharSource::line_end);
  EXPECT_EQ(source.get(), CharSource::end_of_input);
  EXPECT_EQ(source.get(), CharSource::end_of_input);
}

TEST(Prefix, ChoiceAndApplication) {
  PrefixSet set;
  EXPECT_EQ(choose_prefix_character(set), ' ');
  for (char c : std::string_view(" `~{}o")) set.add(uint8_t(c));
  EXPECT_EQ(choose_prefix_character(set), 'w');
  set.add('w');
  EXPECT_EQ(choose_prefix_character(set), std::nullopt);

  PrefixSet bang;
  bang.add('!');
  uint8_t line[8] = {'!', 'a', 'b'};
  EXPECT_EQ(apply_prefix(bang, ' ', line, 3), 4u);
  EXPECT_EQ(std::string(line, line + 4), " !ab");
  EXPECT_EQ(apply_prefix(bang, ' ', line, 4), 4u);  // begins with the blank now
  uint8_t full[3] = {'!', 'a', 'b'};
  EXPECT_EQ(apply_prefix(bang, ' ', full, 3), 0u);
}

}  // namespace
}  // namespace kez::format
