#include "kez/frontend/messages.h"

#include <gtest/gtest.h>

namespace kez {
namespace {

TEST(KezMessages, TableHasEverySeverityWhereItBelongs) {
  struct Case {
    Msg msg;
    Severity severity;
    std::string_view starts;
  };
  const Case cases[] = {
      {Msg::internal_error, Severity::summary_and_abnormal_end, "\r\ninternal error"},
      {Msg::illegal_switch, Severity::abnormal_end, "\r\nillegal switch(es)"},
      {Msg::usage, Severity::usage_end, "\r\nUsage:\r\n"},
      {Msg::source_empty, Severity::next_input, "source file is empty ... \a"},
      {Msg::file_quote, Severity::notice, "file '"},
      {Msg::memory_allocation_error, Severity::summary_and_abnormal_end, "\r\nmemory"},
      {Msg::name_not_found_tail, Severity::notice, "' not found."},
      {Msg::not_found_tail, Severity::abnormal_end, "' not found."},
      {Msg::break_restore_failed, Severity::notice, "\r\n   Can't restore"},
      {Msg::tz_help, Severity::abnormal_end, "\r\n   TZ error."},
      {Msg::shell_name_too_long, Severity::abnormal_end, "\r\n   too long shell name."},
  };
  for (const Case& c : cases) {
    Message m = message(c.msg);
    EXPECT_EQ(m.severity, c.severity) << int(c.msg);
    EXPECT_TRUE(m.text.starts_with(c.starts)) << int(c.msg);
  }
}

TEST(KezMessages, NumberOutsideTheTableIsMessageZero) {
  EXPECT_EQ(message(44).text, message(Msg::internal_error).text);
  EXPECT_EQ(message(255).severity, Severity::summary_and_abnormal_end);
}

// The nineteen lines of switches, then the exit codes.
TEST(KezMessages, UsageTextHasTwentyLinesAfterAnEmptyOne) {
  std::string_view usage = message(Msg::usage).text;
  size_t lines = 0;
  for (size_t at = 0; (at = usage.find("\r\n", at)) != std::string_view::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 21u);
  EXPECT_NE(usage.find("/qu: quick\r\n"), std::string_view::npos);
  EXPECT_TRUE(usage.ends_with(
      " exit codes: 0 done, 1 usage, 2 a file failed or none found, 255 abnormal end\r\n"));
  EXPECT_NE(usage.find(" /p : insert prefix (x => char or \\hex)\r\n"), std::string_view::npos);
}

}  // namespace
}  // namespace kez
