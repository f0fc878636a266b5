// The dispatcher: switches, the command line, the three ways a result comes back, errors and
// the exit sequence, with QX.COM run as a process in the virtual machine.
#include <gtest/gtest.h>

#include <string>

#include "qx_machine.h"

namespace {

using qx::Message;
using qx_test::error_text;
using qx_test::QxMachine;

std::string usage_screen() {
  std::string s = "\r\n" + std::string(50, '@') + "\r\n";
  s += "USAGE:QX [-w] [-e[PrintString]] [-n[EnvName]] [-r] COMMAND ...\r\n";
  s += " COMMANDS Are:\r\n";
  return s;
}

struct Case {
  const char* tail;
  std::string out;
  int code;
};

class Dispatcher : public ::testing::Test {
 protected:
  QxMachine m;
};

TEST_F(Dispatcher, CommandLinesGiveTheirTextAndExitCode) {
  const Case cases[] = {
      {" -e CALC 300", "300", 254},
      {" -e CALC -1", "65535", 254},
      {" -e calc 2+3*4", "14", 14},
      {" -e CALC 1 + 2", "3", 3},
      {" CALC 7", "", 7},
      {" -e\"v= \" CALC 2", "v= 2", 2},
      {" -ev= CALC 2", "v=2", 2},
      {" -e -sX CALC 1", "X1", 1},
      {" -e -s\"a b\" CALC 1", "a b1", 1},
      {" !CALC 3", "\r\n", 3},
      {" -e ! CALC(4) 5", "4\r\n", 4},
      {" /e CALC 9", "9", 9},
      {" -x STRLEN a", error_text(Message::bad_switch), 255},
      {" -e XYZ", error_text(Message::no_command) + "255", 255},
      {" -e @CALC 1", error_text(Message::no_command) + "255", 255},
      {" -?",
       "\r\n" + std::string(50, '@') +
           "\r\n\r\n\"@@\" for commands list\r\n\"@@ ? command_name\" for command's help\r\n",
       0},
      {" - CALC 5", "", 5},
  };
  for (const Case& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, c.code) << c.tail;
  }
  EXPECT_EQ(m.diagnostics, "");
}

TEST_F(Dispatcher, AnEmptyLinePrintsTheUsageAndTheListedNames) {
  for (const char* tail : {"", "   ", " -w"}) {
    const auto r = m.qx(tail);
    EXPECT_EQ(r.code, 0);
    ASSERT_TRUE(r.out.starts_with(usage_screen())) << tail;
    const std::string list = r.out.substr(usage_screen().size());
    EXPECT_TRUE(list.starts_with("?\t\tADDBACKSLASH\tBEEP\t\tCALC\t\tCAPKEY\r\nCDD\t\t"));
    EXPECT_TRUE(list.ends_with("VOLUMESERIAL\t[@]WHICH\t[@]WHICH2\tXCDD\t\tXPOP\r\n"));
    EXPECT_NE(list.find("\t[@]KEYCODE\r\n"), std::string::npos);
  }
  const auto one = m.qx(" -1");
  EXPECT_TRUE(one.out.ends_with("\r\nXCDD\r\nXPOP\r\n"));
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 4 + 90);
}

// Exit code through IF ERRORLEVEL, printed text, and the variable through ECHO %NAME%.
TEST_F(Dispatcher, ABatchFileSeesTheResultTheThreeWays) {
  const auto r = m.batch({
      "@echo off",
      "QX -nFOO -e CALC 3",
      "if errorlevel 4 echo four",
      "if errorlevel 3 echo three",
      "echo [%FOO%]",
      "QX -e CALC 2*3",
      "echo.",
      "QX -nX XYZ",
      "echo [%X%]",
  });
  EXPECT_EQ(r.out, "three\r\n[3]\r\n6\r\n" + error_text(Message::no_command) + "[]\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

// The same image embedded in selfbatch: QX runs from the image's program table, writes into the
// shared environment through the launcher service, and its exit code reaches the script.
TEST_F(Dispatcher, EmbeddedInSelfbatchTheScriptSeesTheResultTheThreeWays) {
  m.write_image("SB.EXE", {
                              "@echo off",
                              "QX -nFOO -e CALC 3",
                              "if errorlevel 4 echo four",
                              "if errorlevel 3 echo three",
                              "echo [%FOO%]",
                              "QX -e PRINTF %%s-%%d STRUPR(ab) 2*3",
                              "echo.",
                              "QX -nX XYZ",
                              "echo [%X%]",
                              "QX GETENVSIZE",
                          });
  m.folder.write("RUN.BAT", "@echo off\r\nSB\r\necho after=%FOO%\r\n");
  m.output->text.clear();
  m.machine.run_primary("Z:\\COMMAND.COM", " /C RUN.BAT");
  EXPECT_EQ(m.output->text,
            "three\r\n[3]\r\nAB-60\r\n" + error_text(Message::no_command) + "[]\r\nafter=3\r\n");
  EXPECT_EQ(m.diagnostics, "");
}

// The longest command tail DOS passes (126 characters and the CR), unbalanced quotes and
// parentheses: the right message or the plain reading, no crash.
TEST_F(Dispatcher, BadLinesEndWithTheirMessage) {
  std::string sum = " -e CALC 1";
  while (sum.size() + 2 <= 126) sum += "+1";
  ASSERT_EQ(sum.size(), 126u);
  const Case cases[] = {
      {sum.c_str(), "59", 59},
      {" -e\"abc CALC 1", "\"abc1", 1},
      {" -e CALC (1+2", error_text(Message::parentheses) + "255", 255},
      {" -e CALC 1+2)", error_text(Message::parentheses) + "255", 255},
      {" -e CALC 65536", error_text(Message::number_too_large) + "255", 255},
      {" -e CALC 0x10000", error_text(Message::number_too_large) + "255", 255},
  };
  for (const Case& c : cases) {
    const auto r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, c.code) << c.tail;
  }
  EXPECT_EQ(m.diagnostics, "");
}

// -n and -d name the variable (ENVTMP without a name; "=" not doubled), -w keeps its case, and
// -m/-c after -r choose the parent again: QX's parent here is the root process.
TEST_F(Dispatcher, SwitchesNameTheVariableAndChooseTheTarget) {
  const std::pair<const char*, const char*> writes[] = {
      {" -dZ -e CALC 4", " PRINTF \\%Z%"},
      {" -nQ= -e CALC 5", " PRINTF \\%Q%"},
      {" -n -e CALC 6", " PRINTF \\%ENVTMP%"},
      {" -r -m -nY -e CALC 7", " PRINTF \\%Y%"},
      {" -r -c -nY -e CALC 8", " PRINTF \\%Y%"},
      {" -w -nlow -e CALC 9", " -w PRINTF \\%low%[\\%LOW%]"},
  };
  const char* expected[] = {"4", "5", "6", "7", "8", "9[]"};
  for (size_t i = 0; i < std::size(writes); ++i) {
    m.qx(writes[i].first);
    EXPECT_EQ(m.qx(writes[i].second).out, expected[i]) << writes[i].first;
  }
}

// -i points INT 23h at a handler of QX's for the run only; nothing QX replaces stays behind.
TEST_F(Dispatcher, VectorsAreBackAfterTheRun) {
  const dos::FarPtr int23 = m.machine.get_vector(0x23);
  const dos::FarPtr int24 = m.machine.get_vector(0x24);
  for (const char* tail : {" -i CALC 1", " -i XYZ", " -i -e CALC (", " -i"}) {
    m.qx(tail);
    EXPECT_EQ(m.machine.get_vector(0x23), int23) << tail;
    EXPECT_EQ(m.machine.get_vector(0x24), int24) << tail;
  }
}

// The result buffer holds 512 bytes, name and "=" included; the rest is dropped silently.
TEST(ResultBuffer, OutputBeyondItsSizeIsCutOff) {
  vm::Settings settings;
  settings.root_environment_paragraphs = 64;
  QxMachine m(settings);
  EXPECT_EQ(m.qx(" -nX PRINTF %255d%255d%255d 1 2 3").code, 0);
  const uint16_t env = m.machine.memory().read16(dos::FarPtr{0x2C, m.machine.root_psp()});
  std::string text;
  for (uint16_t i = 0; i < 1024; ++i) text += char(m.machine.memory().read8(dos::FarPtr{i, env}));
  const size_t at = text.find("X=");
  ASSERT_NE(at, std::string::npos);
  const std::string value = text.substr(at + 2, text.find('\0', at) - at - 2);
  EXPECT_EQ(value, std::string(254, ' ') + "1" + std::string(254, ' ') + "2");
}

}  // namespace
