// The string commands, CALC, RANDOM, SETERRORLEVEL and PRINTF as QX processes: what each line
// prints and the exit code it gives, against values worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/vm/kernel/clock.h"
#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::error_text;
using qx_test::QxMachine;

struct Case {
  std::string tail;
  std::string out;
  int code;
};

void check(QxMachine& m, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, c.code) << c.tail;
  }
  EXPECT_EQ(m.diagnostics, "");
}

const std::vector<std::string> variables = {
    "COMSPEC=Z:\\COMMAND.COM", "COUNT=41", "WORD=abc", "NUM=12abc", "HEXV=0x10", "TEXT=Hello"};

class Families : public ::testing::Test {
 protected:
  Families() : m({5, 0}, variables) {
    vm::dos_io(m.machine).set_clock(
        std::make_unique<vm::VirtualClock>(vm::DateTime{1996, 12, 5, 12, 34, 56, 0}, 0));
  }
  QxMachine m;
};

TEST_F(Families, Strings) {
  const std::string sjis_path = "C:\\\x95\x5C\\A.TXT";  // 95h 5Ch: a character, no separator
  check(m, {
               {" STRLEN abc", "", 3},
               {" STRLEN \"ab c\" def", "", 4},
               {" STRLEN", "", 0},
               {" STRLEN  a b ", "", 4},
               {" STRLEN(ab cd) ef", "", 5},
               {" strl abc", "", 3},
               {" STRUPR \"abc\"def", "ABC", 0},
               {" STRUPR abc \"def", "ABC \"DEF", 0},
               {" STRUPR a\x82\x61z", "A\x82\x61Z", 0},
               {" STRLWR ABC", "abc", 0},
               {" STRLEFT abc 5", "abc", 5},
               {" STRLEFT abcdef 2", "ab", 2},
               {" STRLEFT abcdef", "abcdef", 254},
               {" STRMID abcdef 0 2", "ab", 2},
               {" STRMID abcdef 1 2", "ab", 2},
               {" STRMID abcdef 3 2", "cd", 2},
               {" STRMID abcdef 10", "", 254},
               {" STRRIGHT abc 10", "abc", 3},
               {" STRRIGHT abcdef 2", "ef", 2},
               {" STRLEFT abc 256", error_text(Message::number_too_large), 255},
               {" STRLEFT abc x", "", 255},
               {" STRCMP abc ABC", "", 1},
               {" STRCMP abc abc", "", 0},
               {" STRCMP abc abcd", "", 1},
               {" STRICMP abc ABC", "", 0},
               {" STRCMPI abc ABD", "", 1},
               {" STRNCMP abcx abcy 3", "", 0},
               {" STRNCMP abcx abcy 4", "", 1},
               {" STRNCMP abcx abcy 0", "", 1},
               {" STRNICMP ABCx abcy 3", "", 0},
               {" STRNCMP abc abc", "", 255},
               {" STRCHR2 a;b;c;d ; 1 1", "b", 1},
               {" STRCHR2 a;b;c;d ; 1 2", "b;c", 3},
               {" STRCHR2 a;b;c;d ;", "a", 1},
               {" STRCHR2 a;b;c;d ; 5", "", 0},
               {" STRCHR2 a;b;c;d ; 1 0", "", 0},
               {" STRCHR2 a,b,c \\x2C 2", "", 255},
               {" STRCHR2 \"a,b,c\" \\x2C 2", "c", 1},
               {" STRCHR2 abc", "", 255},
               {" STRCHR2", "", 255},
               {" STRDEL2QUOTE \"a\" b\\\"c", "a b\\\"c", 2},
               {" STRDELSPC \"  a b  \"", "a b", 3},
               {" STRDELSPC \"   \"", "", 0},
               {" STRDELSPC", "", 0},
               {" STRTOKEXT C:\\DOS\\SYS.CFG.BAK", "CFG.BAK", 0},
               {" STRTOKEXT2 C:\\DOS\\SYS.CFG.BAK", ".CFG.BAK", 0},
               {" STRTOKNODE C:\\DOS\\SYS.CFG.BAK", "\\SYS", 0},
               {" STRTOKFILE1 C:\\DOS\\SYS.CFG.BAK", "SYS", 0},
               {" STRTOKNAME C:\\DOS\\SYS.CFG.BAK", "SYS.CFG.BAK", 0},
               {" STRTOKPATH C:\\DOS\\SYS.CFG.BAK", "\\DOS", 0},
               {" STRTOKPATH2 C:\\DOS\\SYS.CFG.BAK", "\\DOS\\", 0},
               {" STRTOKDRV C:\\DOS\\SYS.CFG.BAK", "C:", 0},
               {" STRTOKDRV1 C:\\DOS\\SYS.CFG.BAK", "C", 0},
               {" STRTOKPATHNAME C:\\DOS\\SYS.CFG.BAK", "\\DOS\\SYS.CFG.BAK", 0},
               {" STRTOKPATH \\X.TXT", "", 1},
               {" STRTOKPATH2 \\X.TXT", "\\", 0},
               {" STRTOKDRV X.TXT", "", 1},
               {" STRTOKEXT", "", 1},
               {" STRTOKPATH " + sjis_path, "\\\x95\x5C", 0},
               {" ADDBACKSLASH C:\\DOS", "C:\\DOS\\", 1},
               {" ADDBACKSLASH C:\\DOS\\", "C:\\DOS\\", 0},
               {" ADDBACKSLASH", "\\", 1},
               {" ADDBACKSLASH C:\\\x95\x5C", "C:\\\x95\x5C\\", 1},
               {" DELBACKSLASH C:\\", "C:", 1},
               {" DELBACKSLASH C:\\DOS", "C:\\DOS", 0},
               {" DELBACKSLASH C:\\\x95\x5C", "C:\\\x95\x5C", 0},
           });
}

TEST_F(Families, CalcAgainstHandWorkedValues) {
  check(m,
        {
            {" -e CALC 2+3*4", "14", 14},
            {" -e CALC 8-3-2", "3", 3},
            {" -e CALC (1+2)*3", "9", 9},
            {" -e CALC 2*(3+4)", "14", 14},
            {" -e CALC ((2))", "2", 2},
            {" -e CALC 3*-2", "65534", 254},
            {" -e CALC -1", "65535", 254},
            {" -e CALC 1+-1", "0", 0},
            {" -e CALC 65535+1", "0", 0},
            {" -e CALC 300*300", "24464", 254},
            {" -e CALC 7-9", "65534", 254},
            {" -e CALC 7/0", "0", 0},
            {" -e CALC 7%0", "7", 7},
            {" -e CALC 17%5", "2", 2},
            {" -e CALC 100/7", "14", 14},
            {" -e CALC 6&3", "2", 2},
            {" -e CALC 6$3", "7", 7},
            {" -e CALC 6^3", "5", 5},
            {" -e CALC 1+6&3", "3", 3},
            {" -e CALC 10-2*3", "4", 4},
            {" -e CALC 5+", "10", 10},
            {" -e CALC 0x1F", "31", 31},
            {" -e CALC 0X1f+1", "32", 32},
            {" -e CALC 0x 1F", "31", 31},
            {" -e CALC 0xFFFF", "65535", 254},
            {" -e CALC 1 2", "1", 1},
            {" -e CALC 1 + 2", "3", 3},
            {" -e CALC COUNT+1", "42", 42},
            {" -e CALC count*2", "82", 82},
            {" -e CALC NUM", "12", 12},
            {" -e CALC HEXV", "0", 0},
            {" -e CALC 1ABC", "255", 255},
            {" -e CALC WORD", error_text(Message::bad_parameter) + "255", 255},
            {" -e CALC 0x", error_text(Message::bad_parameter) + "255", 255},
            {" -e CALC 0xG", error_text(Message::bad_parameter) + "255", 255},
            {" -e CALC 65536", error_text(Message::number_too_large) + "255", 255},
            {" -e CALC 99999999999999999999", error_text(Message::number_too_large) + "255", 255},
            {" -e CALC 0x10000", error_text(Message::number_too_large) + "255", 255},
            {" -e CALC (1+2", error_text(Message::parentheses) + "255", 255},
            {" -e CALC 1+2)", error_text(Message::parentheses) + "255", 255},
            {" -e CALC )", error_text(Message::parentheses) + "255", 255},
            {" -e CALC", "255", 255},
            {" -e CALC " + std::string(38, '(') + "1" + std::string(38, ')'), "1", 1},
            {" -e CALC " + std::string(100, '('), error_text(Message::parentheses) + "255", 255},
            {" RANDOM", "", 4},
            {" RANDOM 10 5", "", 2},
            {" RANDOM 100", "", 41},
            {" -e RANDOM 65535", "27504", 254},
            {" RANDOM 1", "", 0},
            {" RANDOM 0", "", 0},
            {" RANDOM 10 200", "", 0},
            {" SETERRORLEVEL 7", "", 7},
            {" SETERRORLEVEL", "", 0},
            {" SETERRORLEVEL 255", "", 255},
            {" SETERRORLEVEL 256", error_text(Message::number_too_large), 255},
        });
}

// ++ and -- write the variable at once (into the root's environment here, QX's parent).
TEST_F(Families, IncrementAndDecrementWriteTheVariable) {
  auto count_value = [&] {
    m.qx(" -nOUT PRINTF \\%COUNT%");
    return m.qx(" PRINTF \\%OUT%").out;
  };
  EXPECT_EQ(m.qx(" CALC COUNT++").code, 42);
  EXPECT_EQ(count_value(), "42");
  EXPECT_EQ(m.qx(" CALC ++COUNT").code, 43);
  EXPECT_EQ(m.qx(" CALC COUNT--").code, 42);
  EXPECT_EQ(count_value(), "42");
  EXPECT_EQ(m.qx(" CALC COUNT+1").code, 43);
  EXPECT_EQ(m.qx(" CALC COUNT++ + 1").code, 44);  // the right side begins with "+": no write
  EXPECT_EQ(count_value(), "42");
  // -n keeps its own variable: RES receives the print-after text, COUNT the new value.
  EXPECT_EQ(m.qx(" -nRES -e CALC COUNT++").code, 43);
  EXPECT_EQ(m.qx(" PRINTF \\%RES%/\\%COUNT%").out, "43/43");
  // An unset operand: RES gets 255 and no other variable appears.
  EXPECT_EQ(m.qx(" -nRES -e CALC NOPE++").code, 255);
  EXPECT_EQ(m.qx(" PRINTF \\%RES%[\\%NOPE%]").out, "255[]");
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(Families, Printf) {
  check(m, {
               {" PRINTF value=%5d\\n 42", "value=   42\r\n", 0},
               {" PRINTF %-5d| 42", "42   |", 0},
               {" PRINTF %05d 42", "00042", 0},
               {" PRINTF %.2d 12345", "45", 0},
               {" PRINTF %.3s \"abcdef\"", "def", 0},
               {" PRINTF %x 255", "ff", 0},
               {" PRINTF %X 255", "FF", 0},
               {" PRINTF %o 255", "377", 0},
               {" PRINTF %u/%i 7 8", "7/8", 0},
               {" PRINTF %c 65", "A", 0},
               {" PRINTF %c 0x82A0", "\x82\xA0", 0},
               {" PRINTF %d STRLEN(hello)", "5", 0},
               {" PRINTF [%s] STRUPR(abc)", "[ABC]", 0},
               {" PRINTF %s:%d STRUPR(abc) 2+3", "ABC:5", 0},
               {" PRINTF %d \"abc\"", "abc0", 0},
               {" PRINTF %s%d \"x\" 7", "x7", 0},
               {" PRINTF %d (1+2)*3", "9", 0},
               {" PRINTF %d COUNT", "41", 0},
               {" PRINTF %q", "%q", 0},
               {" PRINTF \\q", "\\q", 0},
               {" PRINTF a\\%UNSET%b", "ab", 0},
               {" PRINTF [\\%TEXT%]", "[Hello]", 0},
               {" PRINTF \\%TE XT%", "\\%TE", 0},
               {" PRINTF %d%d%d 1", "1", 0},
               {" PRINTF \"\\\\ b\\tc\\a\\b\\e\\f\\r\\v\"", "\\ b\tc\a\b\x1B\f\r\x06", 0},
               {" PRINTF \\x41\\X4142\\101\\0", std::string("AABA\0", 5), 0},
               {" PRINTF \\x", error_text(Message::bad_parameter), 255},
               {" PRINTF %.d 1", error_text(Message::bad_parameter), 255},
               {" PRINTF %256d 1", error_text(Message::number_too_large), 255},
               {" PRINTF %d UNSET", "", 255},
               {" PRINTF", "", 255},
               {" -nV PRINTF %03d 7", "", 0},
               {" PRINTF \\%V%", "007", 0},
               {" PRINTF <%s> PRINTF(%d-%d 1 2)", "<1-2>", 0},
               {" PRINTF <%s> PRINTF(%s PRINTF(x))", "<" + error_text(Message::bad_parameter), 255},
               {" PRINTF %c \\", "", 255},
               {" PRINTF \"\x82\xA0%d\" 1",
                "\x82\xA0"
                "1",
                0},
           });
}

// A double-byte character in a variable name is copied and compared unchanged: its second
// byte 61h is no "a" to upper-case.
TEST_F(Families, DoubleByteVariableNames) {
  EXPECT_EQ(m.qx(" -n\x82\x61x -e CALC 5").code, 5);
  EXPECT_EQ(m.qx(" PRINTF [\\%\x82\x61X%][\\%\x82\x41X%]").out, "[5][]");
  EXPECT_EQ(m.qx(" -e CALC \x82\x61x+1").out, "6");
}

}  // namespace
