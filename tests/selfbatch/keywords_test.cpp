// The control keywords as a script sees them: labels chosen by return code, the GOSUB stack,
// the label forms of JMP, _DEFAULT_, and the keyword errors on standard error (standard output
// goes to a file, so the console shows only what went to handle 2).
#include <gtest/gtest.h>

#include "selfbatch_machine.h"

namespace selfbatch_test {
namespace {

struct Case {
  const char* what;
  std::string script;  // \n becomes CR LF; \x01 is a lone LF
  std::string out;     // standard output
  std::string err;     // standard error
  uint8_t flags = 0x91;
};

std::string script_text(const std::string& s) {
  std::string t = dos_lines("@ECHO OFF\n" + s);
  for (char& c : t)
    if (c == '\x01') c = '\n';
  return t;
}

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    observations() = Observations{};
    SelfbatchMachine m;
    selfbatch::image::BuildOptions o;
    o.flags = c.flags;
    m.write_image("SB.EXE", script_text(c.script), o);
    std::string err = m.run_line("SB > OUT.TXT");
    EXPECT_EQ(m.folder.read("OUT.TXT"), dos_lines(c.out)) << c.what;
    EXPECT_EQ(err, dos_lines(c.err)) << c.what;
    EXPECT_EQ(m.diagnostics, "") << c.what;
  }
}

const std::string choose =
    "ONGOTO A B C\nECHO none\nEXIT\n:A\nECHO a\nEXIT\n:B\nECHO b\nEXIT\n:C\nECHO c\n";

TEST(Keywords, LabelsChosenByTheReturnCode) {
  run_cases({
      {"code 0 takes the first label", "PROBE 0\n" + choose, "a\n", ""},
      {"code 1 takes the second", "PROBE 1\n" + choose, "b\n", ""},
      {"code 3 is beyond the list", "PROBE 3\n" + choose, "none\n", ""},
      {"ONGOSUB returns after its line",
       "PROBE 1\nONGOSUB A B\nECHO back\nEXIT\n:A\nECHO a\nRETURN\n:B\nECHO b\nRETURN\n",
       "b\nback\n", ""},
      {"ONGOSUB without a label pushes nothing", "PROBE 5\nONGOSUB A B\nRETURN\nECHO no\n:A\n", "",
       "\nRETURN without GOSUB\n"},
      {"a keyword leaves the return code as it was",
       "PROBE 4\nJMP X\n:X\nIF ERRORLEVEL 4 ECHO still 4\nGOSUB Y\nIF ERRORLEVEL 4 ECHO again 4\n"
       "EXIT\n:Y\nRETURN\n",
       "still 4\nagain 4\n", ""},
      {"a program that sets its own DTA leaves the interpreter's to it",
       "PROBE DTA\nGOSUB Y\nECHO back\nEXIT\n:Y\nECHO in y\nRETURN\n", "in y\nback\n", ""},
  });
}

TEST(Keywords, GosubStackHoldsEightReturns) {
  const std::string deep =
      "GOSUB DEEP\nECHO back %D%\nEXIT\n:DEEP\nSET D=%D%x\nIF %D%==xxxxxxxx GOTO UNWIND\n"
      "GOSUB DEEP\n:UNWIND\nRETURN\n";
  const std::string too_deep =
      "GOSUB DEEP\nECHO not reached\nEXIT\n:DEEP\nSET D=%D%x\nECHO %D%\nGOSUB DEEP\n";
  run_cases({
      {"eight nested GOSUBs come back", deep, "back xxxxxxxx\n", ""},
      {"the ninth is refused and ends the script", too_deep,
       "x\nxx\nxxx\nxxxx\nxxxxx\nxxxxxx\nxxxxxxx\nxxxxxxxx\n", "\nout of stack(GOSUB)\n"},
      {"RETURN without GOSUB ends the script", "ECHO one\nRETURN\nECHO two\n", "one\n",
       "\nRETURN without GOSUB\n"},
      {"EXIT ends the script", "ECHO one\nEXIT\nECHO two\n", "one\n", ""},
  });
}

TEST(Keywords, JmpFindsEveryLabelForm) {
  auto jump = [](const std::string& arg, const std::string& label, bool with_default = true) {
    return "JMP " + arg + "\nECHO fell through\nEXIT\n" + label + "\nECHO found\nEXIT\n" +
           (with_default ? ":_DEFAULT_\nECHO default\n" : "");
  };
  run_cases({
      {"lower case finds upper", jump("loop", ":LOOP"), "found\n", ""},
      {"upper case finds lower", jump("LOOP", ":loop"), "found\n", ""},
      {"blanks and commas before the colon", jump("LOOP", " ,\t:LOOP"), "found\n", ""},
      {"a comment after the label", jump("LOOP", ":LOOP this is a comment"), "found\n", ""},
      {"JMP :LOOP is JMP LOOP", jump(":LOOP", ":LOOP"), "found\n", ""},
      {"a prefix is not the label", jump("LOO", ":LOOP"), "default\n", ""},
      {"a blank after the colon", jump("LOOP", ": LOOP"), "default\n", ""},
      {"a line ended by LF alone", jump("LOOP", ":LOOP\x01REM"), "default\n", ""},
      {"no label and no _DEFAULT_", jump("NOWHERE", ":LOOP", false), "", "\nUndefined LABEL\n"},
  });
}

TEST(Keywords, OptionFlagsDecideWhatIsTakenOver) {
  run_cases({
      {"without flag 01h keywords are ordinary commands", "GOSUB X\nECHO after\n:X\n", "after\n",
       "Bad command or file name\n", 0x90},
      {"embedded programs still run without flag 01h", "PROBE 2\nIF ERRORLEVEL 2 ECHO two\n",
       "two\n", "", 0x90},
      {"flag 02h runs the script with echo off", "REM quiet\nECHO hi\n", "hi\n", "", 0x93},
  });
}

}  // namespace
}  // namespace selfbatch_test
