#include "kez/frontend/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace kez {
namespace {

std::string entry(std::string_view name) {
  auto e = entry_name(name);
  return e ? std::string(e->begin(), e->end()) : "<none>";
}

TEST(KezNaming, EntryNames) {
  EXPECT_EQ(entry("test.bin"), "TEST    BIN");
  EXPECT_EQ(entry("makefile"), "MAKEFILE   ");
  EXPECT_EQ(entry("a.b"), "A       B  ");
  EXPECT_EQ(entry("\x83\x41x.txt"), "\x83\x41X     TXT");
  for (std::string_view bad : {"", ".profile", "toolongname.c", "a.b.c", "a*.c", "a?", "a b",
                               "abc.defg", "longfile.txt1", "x:y", "\x83"})
    EXPECT_EQ(entry(bad), "<none>") << bad;
}

TEST(KezNaming, ShortNamesOfLongHostNames) {
  struct Case {
    std::string_view name;
    uint16_t tail;
    std::string_view short_name;  // empty: none can be made
  };
  for (Case c :
       {Case{"Failed_Tests.tar.gz", 0, "FAILED_T.GZ"}, Case{"abcdefghi.pdf", 0, "ABCDEFGH.PDF"},
        Case{"abcdefghij.pdf", 1, "ABCDEF~1.PDF"}, Case{"abcdefghij.pdf", 12, "ABCDE~12.PDF"},
        Case{"my report+v2.html", 0, "MYREPORT.HTM"}, Case{"a=b[1];c.tx", 0, "A_B_1__C.TX"},
        Case{".profile", 0, "PROFILE"},
        Case{"M\xC3\xBCller Stra\xC3\x9F"
             "e.txt",
             0, "M_LLERST.TXT"},
        Case{"notes.", 0, "NOTES"}, Case{" .txt", 0, "_.TXT"}, Case{"...", 0, ""}}) {
    char out[13];
    size_t n = short_name(c.name, c.tail, out);
    EXPECT_EQ(std::string_view(out, n), c.short_name) << c.name;
    if (n > 0) EXPECT_TRUE(entry_name(std::string_view(out, n))) << c.name;
  }
}

TEST(KezNaming, VolumeCodes) {
  struct Case {
    uint16_t v;
    std::string_view code;
  };
  for (Case c : {Case{1, "01"},
                 {9, "09"},
                 {10, "10"},
                 {99, "99"},
                 {100, "a0"},
                 {109, "a9"},
                 {110, "b0"},
                 {249, "o9"},
                 {250, "p0"}}) {
    auto code = volume_code(c.v);
    EXPECT_EQ(std::string_view(code.data(), 2), c.code) << c.v;
  }
}

TEST(KezNaming, StoreOutputPaths) {
  char out[140];
  struct Case {
    std::string_view slot, name;
    uint16_t volume;
    std::string_view path;
  };
  for (Case c : {Case{"", "readme.txt", 0, "readme.kez"},
                 {"", "makefile", 0, "makefile.kez"},
                 {"b:", "readme.txt", 3, "b:readme.k03"},
                 {"c:\\out\\", "a.tar", 100, "c:\\out\\a.ka0"},
                 {"", "x", 250, "x.kp0"}}) {
    uint16_t n = store_output_path(c.slot, c.name, c.volume, out, sizeof out);
    EXPECT_EQ(std::string_view(out, n), c.path);
    EXPECT_EQ(out[n], 0);
  }
  EXPECT_EQ(store_output_path(std::string(136, 'd'), "a.b", 0, out, sizeof out), 0);
}

}  // namespace
}  // namespace kez
