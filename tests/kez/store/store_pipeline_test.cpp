#include "kez/format/store_pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kez/format/crc.h"
#include "kez/format/line_codec.h"
#include "kez/frontend/naming.h"

namespace kez::format {
namespace {

class StringInput : public StoreInput {
 public:
  explicit StringInput(std::string data, size_t fail_after = SIZE_MAX)
      : data_(std::move(data)), fail_after_(fail_after) {}
  Outcome read(uint8_t* buffer, uint32_t count, uint32_t& got) override {
    if (total_ + count > fail_after_) return Outcome::fail(Msg::input_read_error);
    got = uint32_t(std::min<size_t>(count, data_.size() - at_));
    total_ += got;
    std::copy_n(data_.data() + at_, got, buffer);
    at_ += got;
    return Outcome::ok();
  }
  Outcome rewind() override {
    at_ = 0;
    return Outcome::ok();
  }

 private:
  std::string data_;
  size_t at_ = 0;
  size_t total_ = 0;  // over both passes
  size_t fail_after_;
};

class VolumeOutput : public StoreOutput {
 public:
  Outcome begin(std::span<const uint32_t> bytes, bool divided) override {
    estimate.assign(bytes.begin(), bytes.end());
    this->divided = divided;
    if (answer.done()) volumes.emplace_back();
    return answer;
  }
  Outcome write(const uint8_t* bytes, size_t count) override {
    volumes.back().append(reinterpret_cast<const char*>(bytes), count);
    return Outcome::ok();
  }
  Outcome end_volume(uint16_t, bool another) override {
    if (another) volumes.emplace_back();
    return Outcome::ok();
  }
  Outcome answer = Outcome::ok();
  std::vector<uint32_t> estimate;
  std::vector<std::string> volumes;
  bool divided = false;
};

struct Stored {
  Outcome outcome = Outcome::ok();
  VolumeOutput out;
};

std::string sample(size_t size, uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::string s(size, 0);
  for (char& c : s) c = char(random());
  return s;
}

std::unique_ptr<Stored> store(const std::string& data, std::string_view name, StoreSettings s) {
  auto result = std::make_unique<Stored>();
  auto pipeline = std::make_unique<StorePipeline>();
  StoreFile file;
  file.size = uint32_t(data.size());
  file.name = name;
  file.entry_name = *entry_name(name);
  file.time = 0x4800;
  file.date = 0x14C1;
  StringInput input(data);
  result->outcome = pipeline->store(file, s, input, result->out);
  return result;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

StoreSettings mode(StoreMode m) {
  StoreSettings s;
  s.mode = m;
  return s;
}

TEST(KezStoreLayout, HundredBytesIn7bit) {
  auto r = store(sample(100), "test.bin", mode(StoreMode::seven_bit));
  ASSERT_TRUE(r->outcome.done());
  ASSERT_EQ(r->out.volumes.size(), 1u);
  auto lines = lines_of(r->out.volumes[0]);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "<<< test.bin for MS-DOS ( use kez ) [ 9 lines ] >>>");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(lines[i][0], '!');
    EXPECT_EQ(lines[i], lines[1]);
  }
  std::string starts;
  for (int i = 4; i <= 7; ++i) starts += lines[i][0];
  EXPECT_EQ(starts, "\"$ac");
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(lines[i].size(), 78u);
  EXPECT_EQ(lines[8], "--- test.bin (9/9) ---");
}

TEST(KezStoreLayout, LineStartsOfEveryFormat) {
  struct Case {
    StoreMode mode;
    char header;
    std::string_view starts;  // data lines 1 and 2, column check, diagonal check
    size_t length;
  };
  for (Case c : {Case{StoreMode::eight_bit, '!', "%&xz", 79},
                 {StoreMode::eight_bit_old_header, '#', "%&xz", 79},
                 {StoreMode::shift_jis, '!', "%&\xa1\xa3", 78},
                 {StoreMode::shift_jis_old_header, '#', "%&\xa1\xa3", 78},
                 {StoreMode::non_kana, '!', "\"$gi", 79}}) {
    auto r = store(sample(120), "test.bin", mode(c.mode));
    auto lines = lines_of(r->out.volumes[0]);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1][0], c.header);
    std::string starts;
    for (int i = 4; i <= 7; ++i) starts += lines[i][0];
    EXPECT_EQ(starts, c.starts) << int(c.mode);
    EXPECT_EQ(lines[4].size(), c.length);
  }
}

TEST(KezStoreLayout, OldFormatDiagonalLines) {
  auto r = store(sample(9000), "a.b", mode(StoreMode::old));
  auto lines = lines_of(r->out.volumes[0]);
  size_t diagonals = 0;
  for (size_t i = 4; i < lines.size(); ++i) {
    if (lines[i].starts_with("---")) continue;
    bool diagonal = uint8_t(lines[i][0]) == line_number_character(Encoding::eight_bit, 68);
    EXPECT_EQ(lines[i].size(), diagonal ? 80u : 79u) << i;
    diagonals += diagonal;
  }
  EXPECT_EQ(diagonals, 3u);
}

size_t encoded_lines(const std::string& text) {
  size_t n = 0;
  for (const std::string& l : lines_of(text))
    if (!l.starts_with("<<<") && !l.starts_with("---") && !l.starts_with("===")) ++n;
  return n - 3;
}

TEST(KezStoreLayout, BlockBoundaries) {
  struct Case {
    StoreMode mode;
    size_t size;
    size_t block_lines;
  };
  for (Case c : {Case{StoreMode::seven_bit, 1, 3},
                 {StoreMode::seven_bit, 3598, 62},
                 {StoreMode::seven_bit, 3599, 62 + 3},
                 {StoreMode::seven_bit, 3600, 62 + 3},
                 {StoreMode::shift_jis, 4898, 72},
                 {StoreMode::shift_jis, 4899, 72 + 3},
                 {StoreMode::eight_bit, 4356 * 2 - 2, 2 * 68}}) {
    auto r = store(sample(c.size), "x", mode(c.mode));
    EXPECT_EQ(encoded_lines(r->out.volumes[0]), c.block_lines) << c.size;
  }
}

TEST(KezStoreLayout, TitlesArchiverAndEscapes) {
  StoreSettings none = mode(StoreMode::seven_bit);
  none.title_interval = 0;
  auto plain = store(sample(100), "data.lzh", none);
  auto lines = lines_of(plain->out.volumes[0]);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "<<< data.lzh for MS-DOS ( use kez & LHarc ) [ 8 lines ] >>>");

  auto titled = store(sample(10000), "big.zip", mode(StoreMode::seven_bit));
  auto big = lines_of(titled->out.volumes[0]);
  EXPECT_EQ(big[49], "--- big.zip (50/" + std::to_string(big.size()) + ") ---");
  EXPECT_EQ(big.back(), "--- big.zip (" + std::to_string(big.size()) + "/" +
                            std::to_string(big.size()) + ") ---");
  EXPECT_NE(big[0].find("( use kez & pkunzip ) ["), std::string::npos);

  StoreSettings every_one = mode(StoreMode::seven_bit);
  every_one.title_interval = 1;  // counts as the default
  EXPECT_EQ(store(sample(10000), "big.zip", every_one)->out.volumes[0], titled->out.volumes[0]);

  StoreSettings colour = mode(StoreMode::seven_bit);
  colour.escapes = true;
  colour.target = 6;
  auto esc = lines_of(store(sample(100), "test.bin", colour)->out.volumes[0]);
  EXPECT_EQ(esc[0], "\x1b[32mtest.bin for all OSs ( use kez ) [ 9 lines ]\x1b[m");
  EXPECT_EQ(esc[8], "\x1b[36mtest.bin (9/9)\x1b[m");
}

// Decodes every encoded line of one volume's text; answers the header and the data stream.
struct Decoded {
  HeaderFields header;
  std::string stream;
  size_t header_copies = 0;
};

Decoded decode(const std::string& text, StoreMode m, uint8_t prefix_character = 0) {
  Decoded d;
  const Geometry& g = store_geometry(m);
  Encoding header_enc = header_encoding(store_header_form(m));
  for (std::string line : lines_of(text)) {
    if (prefix_character != 0 && uint8_t(line[0]) == prefix_character) line.erase(0, 1);
    if (line.starts_with("<<<") || line.starts_with("---") || line.starts_with("===") ||
        line[0] == '\x1b')
      continue;
    Encoding e = d.header_copies < 3 ? header_enc : g.encoding;
    CharSource source({reinterpret_cast<const uint8_t*>(line.data()) + 1, line.size() - 1});
    LineRecord record{};
    DecodeResult result = decode_line(e, uint8_t(line[0]), source, record);
    EXPECT_TRUE(result.accepted()) << line;
    if (d.header_copies < 3) {
      d.header = parse_header_record(record);
      ++d.header_copies;
    } else if (record[0] >= 1 && record[0] <= g.payload_size) {
      d.stream.append(reinterpret_cast<const char*>(record.data()) + 1, g.payload_size);
    }
  }
  return d;
}

TEST(KezStoreLayout, VolumesRoundTripWithTheirPartLines) {
  std::string data = sample(20000);
  StoreSettings s = mode(StoreMode::seven_bit);
  s.volume_lines = 150;  // (150 - 3 - 5) lines: two blocks, 7198 bytes per volume
  auto r = store(data, "readme.txt", s);
  ASSERT_TRUE(r->outcome.done());
  ASSERT_EQ(r->out.volumes.size(), 3u);
  auto second = lines_of(r->out.volumes[1]);
  EXPECT_EQ(second[1], "=== <part 2/3> [ " + std::to_string(second.size()) + " lines ] ===");
  EXPECT_EQ(second.back().substr(0, 22), "--- readme.txt <part 2");
  std::string joined;
  for (int v = 0; v < 3; ++v) {
    Decoded d = decode(r->out.volumes[v], s.mode);
    EXPECT_EQ(d.header.volume, v + 1);
    EXPECT_EQ(d.header.flags, 0x1D);
    uint32_t bytes =
        v < 2 ? d.header.volume_size : uint32_t(data.size() - 2 * d.header.volume_size);
    std::string part = d.stream.substr(0, bytes);
    uint16_t crc = crc16({reinterpret_cast<const uint8_t*>(part.data()), part.size()});
    EXPECT_EQ(uint8_t(d.stream[bytes]), crc >> 8);
    EXPECT_EQ(uint8_t(d.stream[bytes + 1]), crc & 0xFF);
    EXPECT_EQ(d.header.volume_crc16, crc);
    joined += part;
  }
  EXPECT_EQ(joined, data);
}

TEST(KezStoreLayout, LastVolumeOfAMultipleOfTheVolumeSize) {
  StoreSettings s = mode(StoreMode::seven_bit);
  s.volume_lines = 150;
  auto r = store(sample(7198 * 2), "m.bin", s);
  ASSERT_EQ(r->out.volumes.size(), 3u);
  Decoded last = decode(r->out.volumes[2], s.mode);
  EXPECT_EQ(last.stream.substr(0, 2), std::string(2, '\0'));
  EXPECT_EQ(last.header.volume_crc16, 0);
  EXPECT_EQ(encoded_lines(r->out.volumes[2]), 3u);
}

TEST(KezStoreLayout, WholeFileRoundTripsInEveryMode) {
  std::string data = sample(9001, 7);
  for (int m = 0; m <= int(StoreMode::old); ++m) {
    auto r = store(data, "f.dat", mode(StoreMode(m)));
    Decoded d = decode(r->out.volumes[0], StoreMode(m));
    EXPECT_EQ(d.stream.substr(0, data.size()), data) << m;
    auto bytes = reinterpret_cast<const uint8_t*>(data.data());
    EXPECT_EQ(d.header.file_crc16, crc16({bytes, data.size()}));
    EXPECT_EQ(d.header.file_crc32, crc32({bytes, data.size()}));
    EXPECT_EQ(d.header.volume, 0);
    EXPECT_EQ(d.header.flags, 0x0D);
    EXPECT_EQ(d.header.version, m == int(StoreMode::old) ? 0 : 1);
  }
}

TEST(KezStoreLayout, PrefixedHeaderRecords) {
  StoreSettings s = mode(StoreMode::seven_bit);
  s.prefix.add('!');
  s.prefix.add('<');
  s.prefix_character = '`';
  auto lines = lines_of(store(sample(100), "p.bin", s)->out.volumes[0]);
  EXPECT_EQ(lines[0].substr(0, 5), "`<<< ");
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].substr(0, 2), "`!");
  StoreSettings old = mode(StoreMode::eight_bit_old_header);
  old.prefix.add('#');
  old.prefix_character = '~';
  auto old_lines = lines_of(store(sample(100), "p.bin", old)->out.volumes[0]);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(old_lines[i].substr(0, 2), "~#");
}

// The size the free-space check is given must be the size written, in every combination.
TEST(KezStoreEstimate, EqualsTheBytesWritten) {
  std::mt19937 random(42);
  const std::string prefix_pool =
      "!\"#$%&'<=-\x1b"
      "abcdefgxyz\xa1\xa3";
  int divided_cases = 0;
  for (int i = 0; i < 300; ++i) {
    StoreSettings s = mode(StoreMode(random() % 7));
    s.escapes = random() % 2;
    s.title_interval = std::array<uint16_t, 5>{0, 1, 2, 50, 7}[random() % 5];
    s.target = uint8_t(random() % 7);
    if (random() % 2) {
      for (int k = 0; k < 4; ++k) s.prefix.add(uint8_t(prefix_pool[random() % prefix_pool.size()]));
      s.prefix_character = *choose_prefix_character(s.prefix);
    }
    size_t size = 1 + random() % (random() % 3 == 0 ? 40000 : 5000);
    if (random() % 2) s.volume_lines = uint16_t(40 + random() % 400);
    auto r = store(sample(size, i), "est.txt", s);
    if (!r->outcome.done()) {
      EXPECT_TRUE(r->outcome.message() == Msg::mv_too_short ||
                  r->outcome.message() == Msg::division_over_250);
      continue;
    }
    ASSERT_EQ(r->out.estimate.size(), r->out.volumes.size()) << i;
    for (size_t v = 0; v < r->out.volumes.size(); ++v)
      EXPECT_EQ(r->out.estimate[v], r->out.volumes[v].size()) << i << " volume " << v;
    divided_cases += r->out.divided;
  }
  EXPECT_GT(divided_cases, 30);
}

TEST(KezStoreErrors, PlanFailuresReadFailuresAndSkips) {
  StoreSettings s = mode(StoreMode::seven_bit);
  s.volume_lines = 7;
  EXPECT_EQ(store(sample(100), "a", s)->outcome.message(), Msg::mv_too_short);
  s.volume_lines = 10;  // 4 lines for blocks: 118 bytes per volume
  EXPECT_EQ(store(sample(100000), "a", s)->outcome.message(), Msg::division_over_250);
  s.volume_lines = 60000;  // fits into one volume: not divided, but flagged as asked
  auto one = store(sample(1000), "a", s);
  ASSERT_EQ(one->out.volumes.size(), 1u);
  EXPECT_FALSE(one->out.divided);
  EXPECT_EQ(decode(one->out.volumes[0], s.mode).header.flags, 0x1D);

  auto pipeline = std::make_unique<StorePipeline>();
  StoreFile file;
  std::string data = sample(10000);
  file.size = uint32_t(data.size());
  file.name = "r.bin";
  file.entry_name = *entry_name("r.bin");
  for (size_t fail_after : {size_t(100), size_t(10000 + 3600 + 10)}) {
    StringInput failing(data, fail_after);
    VolumeOutput out;
    Outcome o = pipeline->store(file, mode(StoreMode::seven_bit), failing, out);
    EXPECT_EQ(o.message(), Msg::input_read_error) << fail_after;
  }
  StringInput input(data);
  VolumeOutput skipping;
  skipping.answer = Outcome::skip();
  EXPECT_EQ(pipeline->store(file, mode(StoreMode::seven_bit), input, skipping).kind(),
            Outcome::Kind::skip);
  EXPECT_TRUE(skipping.volumes.empty());
}

}  // namespace
}  // namespace kez::format
