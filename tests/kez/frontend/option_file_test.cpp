#include "kez/frontend/option_file.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file.h"

namespace kez {
namespace {

using kez_frontend_test::MemoryFile;

struct Collected {
  OptionStatus status;
  std::string text;
};

Collected collect(const std::string& file, std::string_view pattern) {
  MemoryFile source(file, 7);
  auto reader = std::make_unique<TextReader>();
  reader->start(source);
  auto out = std::make_unique<OptionText>();
  OptionStatus status = collect_option_entry(*reader, pattern, *out);
  return {status, std::string(out->text())};
}

TEST(KezOptionFile, PatternsByRunMode) {
  SwitchSettings s;
  EXPECT_EQ(option_pattern(s).text(), "default:");
  s.mode = RunMode::restore_question;
  EXPECT_EQ(option_pattern(s).text(), "defaultr:");
  s.mode = RunMode::store_old;
  EXPECT_EQ(option_pattern(s).text(), "defaults:");
  s.tag_given = true;
  s.tag_length = 5;
  std::copy_n("work:", 5, s.tag);
  EXPECT_EQ(option_pattern(s).text(), "work:");
}

TEST(KezOptionFile, EntriesAndContinuations) {
  const std::string file =
      "# comment\r\ndefaults: /e\r\n /t 20\r\ndefaultr: /m c:\\in\r\ndefault: /so\r\n";
  struct Case {
    std::string_view pattern;
    std::string_view text;
  };
  for (Case c :
       {Case{"defaults:", " /e/t 20\r"}, {"defaultr:", " /m c:\\in\r"}, {"default:", " /so\r"}}) {
    Collected got = collect(file, c.pattern);
    EXPECT_EQ(got.status, OptionStatus::found) << c.pattern;
    EXPECT_EQ(got.text, c.text) << c.pattern;
  }
  EXPECT_EQ(collect("defaults: /e\r\n\t/mv 500\r\n", "defaults:").text, " /e/mv 500\r");
  EXPECT_EQ(collect("defaults: /e\n# note\n\n /t 5\nx: /r\n", "defaults:").text, " /e/t 5\r");
  EXPECT_EQ(collect("a: /r\x1a/x: /s\x1a\x1a b: /e\x1a"
                    "b: /t",
                    "b:")
                .text,
            " /t\r");
  EXPECT_EQ(collect("Default: /e\n", "default:").status, OptionStatus::not_found);
  EXPECT_EQ(collect(" default: /e\n#default: /e\n", "default:").status, OptionStatus::not_found);
  EXPECT_EQ(collect("defa", "default:").status, OptionStatus::not_found);
  EXPECT_EQ(collect("default:", "default:").text, "\r");
  EXPECT_EQ(collect("work: /s\nwork: /r\n", "work:").text, " /s\r");
}

TEST(KezOptionFile, LimitsAndFailures) {
  EXPECT_EQ(collect("t:" + std::string(5759, 'x'), "t:").status, OptionStatus::found);
  EXPECT_EQ(collect("t:" + std::string(5760, 'x'), "t:").status, OptionStatus::too_long);
  MemoryFile broken("", 7, true);
  auto reader = std::make_unique<TextReader>();
  reader->start(broken);
  auto out = std::make_unique<OptionText>();
  EXPECT_EQ(collect_option_entry(*reader, "t:", *out), OptionStatus::read_failed);
}

TEST(KezOptionFile, PathBesideTheProgram) {
  char out[max_path_length + 1];
  EXPECT_EQ(std::string_view(out, option_path_beside("C:\\BIN\\KEZ.COM", out)), "C:\\BIN\\KEZ.opt");
  EXPECT_EQ(std::string_view(out, option_path_beside("/usr/bin/kez", out)), "/usr/bin/kez.opt");
  EXPECT_EQ(std::string_view(out, option_path_beside("/opt/v1.2/kez", out)), "/opt/v1.2/kez.opt");
  EXPECT_EQ(option_path_beside(std::string(128, 'a'), out), 0);
}

}  // namespace
}  // namespace kez
