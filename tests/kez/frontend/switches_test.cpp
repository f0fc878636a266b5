#include "kez/frontend/switches.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kez {
namespace {

// Directories and drives the parser's path checks see; the machine tests use real drives.
class KnownPaths : public PathProbe {
 public:
  bool drive_exists(char d) override { return d == 'b' || d == 'B' || d == 'c' || d == 'C'; }
  bool is_directory(const char* p) override { return dirs.count(p) != 0; }
  std::set<std::string> dirs{"b:\\tmp", "out", "/tmp/my-dir"};
};

struct Parsed {
  ParseResult result;
  SwitchSettings s;
};

Parsed parse(std::string_view text, char switch_char = '/') {
  Parsed p;
  KnownPaths probe;
  p.result = parse_switches(text, ParseContext{switch_char, false}, p.s, probe);
  return p;
}

std::string prefix_members(const format::PrefixSet& set) {
  std::string out;
  for (int c = 1; c < 256; ++c)
    if (set.contains(uint8_t(c))) out += char(c);
  return out;
}

TEST(KezSwitches, IllegalAndValidCombinations) {
  struct Case {
    std::string_view text;
    ParseStatus status;
  };
  const Case cases[] = {
      {"/s /s8", ParseStatus::illegal},
      {"/r /s", ParseStatus::illegal},
      {"/s /so", ParseStatus::ok},
      {"/S8 /MA", ParseStatus::ok},
      {"/r/m", ParseStatus::ok},
      {"/x /h", ParseStatus::illegal},
      {"/h /x", ParseStatus::usage},
      {"/e /n", ParseStatus::illegal},
      {"/e /e", ParseStatus::illegal},
      {"/rx", ParseStatus::illegal},
      {"/t 5x", ParseStatus::illegal},
      {"/t 20/s", ParseStatus::ok},
      {"/mv 0", ParseStatus::mv_too_short},
      {"/mv 65536", ParseStatus::mv_too_short},
      {"/mv", ParseStatus::mv_too_short},
      {"/p", ParseStatus::illegal},
      {"/p a a", ParseStatus::illegal},
      {"/p \\0", ParseStatus::illegal},
      {"/p \\00", ParseStatus::illegal},
      {"/p a\\", ParseStatus::illegal},
      {"/k", ParseStatus::illegal},
      {"/kp", ParseStatus::ok},
      {"/l /l", ParseStatus::ok},
      {"/lf /lf", ParseStatus::illegal},
      {"/m /u", ParseStatus::ok},
      {"/m /m", ParseStatus::illegal},
      {"s", ParseStatus::illegal},
      {"/", ParseStatus::illegal},
      {"  /s", ParseStatus::ok},
      {"/s\r/x", ParseStatus::ok},
      {"/@ abcdefghijklmnopqrstuvwxyz012345", ParseStatus::illegal},
      {"/@abcdefghijklmnopqrstuvwxyz12345", ParseStatus::ok},
      {"/@work:x", ParseStatus::illegal},
      {"/z", ParseStatus::illegal},
      {"/s m", ParseStatus::illegal},
      {"/o 8", ParseStatus::ok},
      {"/m x:", ParseStatus::path_not_found},
      {"/m a:b", ParseStatus::path_not_found},
      {"/m nodir", ParseStatus::path_not_found},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.text).result.status, c.status) << c.text;
}

TEST(KezSwitches, RunModesAndVariants) {
  struct Case {
    std::string_view text;
    RunMode mode;
  };
  for (Case c : {Case{"/s", RunMode::store_7bit},
                 {"/s7", RunMode::store_7bit},
                 {"/s 8", RunMode::store_8bit},
                 {"/s s", RunMode::store_sjis},
                 {"/sn", RunMode::store_nonkana},
                 {"/o", RunMode::store_old},
                 {"/o8", RunMode::store_8bit_old_header},
                 {"/O S", RunMode::store_sjis_old_header},
                 {"/a", RunMode::restore_new},
                 {"/q", RunMode::restore_question},
                 {"/qu", RunMode::none}}) {
    Parsed p = parse(c.text);
    EXPECT_EQ(p.result.status, ParseStatus::ok) << c.text;
    EXPECT_EQ(p.s.mode, c.mode) << c.text;
  }
  EXPECT_TRUE(parse("/s /so").s.to_stdout);
  EXPECT_TRUE(parse("/qu").s.quick);
}

TEST(KezSwitches, Numbers) {
  EXPECT_EQ(parse("/t").s.title_interval, 0);
  EXPECT_TRUE(parse("/t").s.title_given);
  EXPECT_EQ(parse("/t   20").s.title_interval, 20);
  EXPECT_EQ(parse("/t 65537").s.title_interval, 1);
  EXPECT_EQ(parse("/mv 500").s.volume_lines, 500);
}

TEST(KezSwitches, PrefixSets) {
  Parsed p = parse("/p a b \\7e \\41");
  ASSERT_EQ(p.result.status, ParseStatus::ok);
  EXPECT_EQ(prefix_members(p.s.prefix), "Aab~");
  EXPECT_EQ(prefix_members(parse("/p \\ \\\\").s.prefix), " \\");
  EXPECT_EQ(prefix_members(parse("/p \\4g\\E").s.prefix), "\x04\x0eg");
  EXPECT_EQ(prefix_members(parse("/p \\/x").s.prefix), "/x");
  Parsed next = parse("/p ab/s");
  EXPECT_EQ(next.s.mode, RunMode::store_7bit);
  EXPECT_EQ(prefix_members(next.s.prefix), "ab");
}

TEST(KezSwitches, TagsAndPaths) {
  EXPECT_EQ(parse("/@ work").s.tag_text(), "work:");
  EXPECT_EQ(parse("/@work:/s").s.tag_text(), "work:");
  EXPECT_TRUE(parse("/@").s.empty_tag());
  EXPECT_TRUE(parse("/@:").s.empty_tag());
  Parsed p = parse("/m b: /u b:\\tmp\\ /9 \\ /c out");
  ASSERT_EQ(p.result.status, ParseStatus::ok);
  EXPECT_EQ(p.s.slots[0].path_text(), "b:");
  EXPECT_EQ(p.s.slots[3].path_text(), "b:\\tmp\\");
  EXPECT_EQ(p.s.slots[2].path_text(), "\\");
  EXPECT_EQ(p.s.slots[1].path_text(), "out\\");
  Parsed missing = parse("/m b:\\none\\");
  EXPECT_EQ(missing.result.status, ParseStatus::path_not_found);
  EXPECT_EQ(missing.result.bad_path, "b:\\none");
  EXPECT_EQ(parse(std::string("/m ") + std::string(128, 'a')).result.status, ParseStatus::illegal);
  EXPECT_EQ(parse("/m \x83\x30").result.status, ParseStatus::illegal);
  // Host rules: "-" switches, and a "-" inside a directory name stays in it.
  Parsed host = parse("-s -m /tmp/my-dir/ -t 5-so", '-');
  ASSERT_EQ(host.result.status, ParseStatus::ok);
  EXPECT_EQ(host.s.slots[0].path_text(), "/tmp/my-dir/");
  EXPECT_TRUE(host.s.to_stdout);
}

TEST(KezSwitches, OptionTextRefusesTags) {
  SwitchSettings s;
  KnownPaths probe;
  EXPECT_EQ(parse_switches("/@ x", ParseContext{'/', true}, s, probe).status, ParseStatus::illegal);
}

TEST(KezSwitches, SwitchPartStart) {
  EXPECT_EQ(switch_part_start("a.bin b.bin /s", '/'), 12u);
  EXPECT_EQ(switch_part_start("dir/a.bin", '/'), 3u);
  EXPECT_EQ(switch_part_start("a-b.bin -s", '-'), 8u);
  EXPECT_EQ(switch_part_start("-s", '-'), 0u);
  EXPECT_EQ(switch_part_start("a.bin\r/s", '/'), 5u);
  EXPECT_EQ(switch_part_start("\x83/x /s", '/'), 4u);
}

TEST(KezSwitches, ModeChecks) {
  struct Case {
    std::string_view text;
    bool from_stdin;
    CheckStatus status;
  };
  for (Case c : {Case{"/s /lf", false, CheckStatus::illegal},
                 {"/s /qu", false, CheckStatus::illegal},
                 {"/s /it", false, CheckStatus::illegal},
                 {"/s", true, CheckStatus::no_stdin_store},
                 {"/s /m /u", false, CheckStatus::illegal},
                 {"/r /t 5", false, CheckStatus::illegal},
                 {"/r /n", false, CheckStatus::illegal},
                 {"/q /p a", false, CheckStatus::illegal},
                 {"/mv 5", false, CheckStatus::illegal},
                 {"/r /kp /it /lf", true, CheckStatus::ok}}) {
    Parsed p = parse(c.text);
    ASSERT_EQ(p.result.status, ParseStatus::ok) << c.text;
    EXPECT_EQ(check_settings(p.s, c.from_stdin), c.status) << c.text;
  }
  auto selected = [](std::string_view text) {
    Parsed p = parse(text);
    check_settings(p.s, false);
    std::string letters;
    for (uint8_t i = 0; i < slot_count; ++i)
      if (p.s.slots[i].selected) letters += std::string(slot_info(i).letter) + ",";
    return letters;
  };
  EXPECT_EQ(selected(""), "m,*,");
  EXPECT_EQ(selected("/q"), "m,c,9,u,ma,?,*,");
  EXPECT_EQ(selected("/s"), "m,");
  EXPECT_EQ(selected("/s /u"), "u,");
  EXPECT_EQ(selected("/r /c"), "c,");
  Parsed titles = parse("/s");
  check_settings(titles.s, false);
  EXPECT_EQ(titles.s.title_interval, 50);
  Parsed none = parse("/s /t 0");
  check_settings(none.s, false);
  EXPECT_EQ(none.s.title_interval, 0);
  EXPECT_EQ(parse("").s.mode, RunMode::none);
}

}  // namespace
}  // namespace kez
