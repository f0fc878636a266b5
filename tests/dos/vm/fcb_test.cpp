// Parsing file names into FCBs, as the loader does for the FCBs at 5Ch and 6Ch.
#include "dos/vm/fcb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FcbParse, NamesWildcardsDrivesAndWhereParsingStops) {
  struct Case {
    const char* text;
    uint8_t drive;     // 1 = A
    const char* name;  // name and extension, blank-padded
    uint8_t result;
    int stop;  // characters consumed
  } cases[] = {
      {"FOO.TXT B", 0, "FOO     TXT", 0, 7},
      {"  foo.txt", 0, "FOO     TXT", 0, 9},
      {",BAR", 0, "BAR        ", 0, 4},
      {"*.*", 0, "???????????", 1, 3},
      {"A?C", 0, "A?C        ", 1, 3},
      {"c:x.y", 3, "X       Y  ", 0, 5},
      {"q:x", 17, "X          ", 0xFF, 3},  // drive Q does not exist
      {"LONGFILENAME.TEXT", 0, "LONGFILETEX", 0, 17},
      {"\r", 0, "           ", 0, 0},
      {"ONE/TWO", 0, "ONE        ", 0, 3},
  };
  for (const Case& c : cases) {
    vm::Memory mem;
    dos::FarPtr text{0x100, 0x1000}, fcb{0x200, 0x1000};
    mem.write_string(text, c.text);
    vm::FcbParse p = vm::parse_fcb_name(mem, text, fcb, vm::fcb_parse::skip_leading_separators,
                                        [](uint8_t d) { return d == 3 || d == 26; });
    std::string name(11, '\0');
    mem.read(fcb + 1, name.data(), 11);
    EXPECT_EQ(mem.read8(fcb), c.drive) << c.text;
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(p.result, c.result) << c.text;
    EXPECT_EQ(p.stop.off - text.off, c.stop) << c.text;
  }
}

}  // namespace
