// The command table: its order, the listed part, synonyms and the abbreviation rule.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qx/commands.h"

namespace {

using qx::command_table;
using qx::find_command;

std::string name_of(int index) {
  return index < 0 ? "(none)" : command_table()[size_t(index)].name;
}

TEST(CommandTable, HoldsTheNamesInOrderWithTheListedPartFirst) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 133u);
  std::set<std::string> names;
  for (const auto& c : table) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_LE(std::string(c.name).size(), 15u) << c.name;
  }
  EXPECT_STREQ(table[0].name, "?");
  EXPECT_STREQ(table[89].name, "XPOP");
  EXPECT_STREQ(table[90].name, "KEYNUM");
  EXPECT_STREQ(table[132].name, "LINEINPUTN");
}

// An exact name always reaches its own entry: no name follows a longer one it begins.
TEST(CommandTable, EveryNameComesAfterTheShorterNamesThatBeginIt) {
  const auto table = command_table();
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(find_command(table[i].name), int(i)) << table[i].name;
  }
}

TEST(CommandTable, SynonymsShareHandlerAndVariant) {
  const std::pair<const char*, const char*> synonyms[] = {
      {"?", "HELP"},
      {"DSPDATE", "CLOCKDATE"},
      {"DSPTIME", "CLOCKTIME"},
      {"STRICMP", "STRCMPI"},
      {"STRNCMPI", "STRNICMP"},
      {"STRTOKNODE", "STRTOKFILE"},
      {"STRTOKNODE1", "STRTOKFILE1"},
  };
  for (auto [a, b] : synonyms) {
    const auto& x = command_table()[size_t(find_command(a))];
    const auto& y = command_table()[size_t(find_command(b))];
    EXPECT_EQ(x.handler, y.handler) << a << " " << b;
    EXPECT_EQ(x.variant, y.variant) << a << " " << b;
  }
}

TEST(CommandTable, AbbreviationsReachTheFirstMatchingEntry) {
  const std::pair<const char*, const char*> cases[] = {
      {"KEY", "KEYBUFF"},
      {"STRL", "STRLEN"},
      {"STRLE", "STRLEN"},
      {"CLOCK", "CLOCKDAY"},
      {"", "?"},
      {"strlen", "STRLEN"},
      {"@KEY", "@KEYCODE"},
      {"@WHICH2", "@WHICH2"},
      {"CURPATH1", "CURPATH1"},
      {"cdd", "CDD"},
      {"STRTOKF", "STRTOKFILE"},
      {"XYZ", "(none)"},
      {"STRLENX", "(none)"},
      {"@STRLEN", "(none)"},
  };
  for (auto [token, expected] : cases) EXPECT_EQ(name_of(find_command(token)), expected) << token;
}

}  // namespace
