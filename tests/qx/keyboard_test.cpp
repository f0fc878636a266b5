// QX's keyboard commands run as processes in the machine on scripted keys and a virtual clock:
// dollar text, the key questions with their echo, KEYWAIT's time-out, line input from the
// keyboard and from a file, BEEP.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "qx_machine.h"

namespace {

using qx_test::QxMachine;

// A machine on a virtual clock (2000-01-01 12:00:00) with a key script.
std::unique_ptr<QxMachine> machine_with_keys(const std::string& script) {
  auto m = std::make_unique<QxMachine>();
  vm::dos_io(m->machine).set_clock(std::make_unique<vm::VirtualClock>());
  std::string error;
  EXPECT_TRUE(m->keys->add_script(script, error)) << error;
  return m;
}

struct KeyCase {
  const char* keys;  // a key script
  const char* tail;  // QX's command line
  int code;
  std::string out;
};

// Each case on a machine of its own: QX's exit code and output, and no diagnostics.
void expect_key_cases(std::span<const KeyCase> cases) {
  for (const KeyCase& c : cases) {
    auto m = machine_with_keys(c.keys);
    qx_test::Run r = m->qx(c.tail);
    EXPECT_EQ(r.code, c.code) << c.keys << c.tail;
    EXPECT_EQ(r.out, c.out) << c.keys << c.tail;
    EXPECT_EQ(m->diagnostics, "") << c.keys << c.tail;
  }
}

const std::string esc = "\x1B";

TEST(QxKeyboard, CommandsOnScriptedKeys) {
  const KeyCase cases[] = {
      {"", " ECHO Total$3$=$7$M", 0, "Total" + esc + "[33m|" + esc + "[37m\r\n"},
      {"", " ECHO 100$$", 0, "100$"},
      {"", " ECHO A$", 0, "A$"},
      {"", " ECHO $m$*$g$`x$$$\x82\xA0$<", 0, "\r\n\r\a x$$\x82\xA0<"},
      {"", " ECHO $a$[$}", 0, "\x01\x1B>"},
      {"x7", " KEYNUM Digit?", 7, "Digit?7"},
      {"x7", " @KEYNUM Digit?", 7, "Digit?"},
      {"qy", " KEYYESNO Yes?", 0, "Yes?y"},
      {"\\xDD", " KEYYESNO Yes?", 0, "Yes?\xDD"},
      {"a\\x82\\x8E", " KEYYESNO Yes?", 1, "Yes?\x82\x8E"},  // full-width "n"
      {"\\xD0", " @KEYYESNO Yes?", 1, "Yes?"},
      {"xB", " KEYLIST abc Pick", 2, "PickB"},
      {"\\e", " KEYLIST q\\x1B Quit", 2, "Quit\x1B"},
      {"\\x82\\xA0", " KEYLIST a\x82\xA0 Which", 2, "Which\x82\xA0"},
      {"", " KEYLIST", 255, ""},
      {"x\\r", " KEYRETSPC Go", 0, "Go"},
      {"x\\x81\\x40", " KEYRETSPC Go", 1, "Go"},
      {"\\e", " KEYESCANY Key", 0, "Key"},
      {"a", " KEYESCANY Key", 1, "Key"},
      {"A", " KEYCODE Key", 65, "KeyA"},
      {"\\x00\\x3B", " KEYCODE", 0, std::string(1, '\0')},  // F1: the 0 comes first
      {"a", " KEYBUFF", 255, ""},
      {"", " KEYBUFF", 0, ""},
      {"\\[5]a", " KEYBUFF", 0, ""},  // a key held back: the buffer is empty now
      {"", " BEEP 3", 0, "\a\a\a"},
      {"", " BEEP", 0, "\a"},
      {"", " LINEINPUTN 0 Name", 0, ""},
      {"hello\\r", " LINEINPUT Name?", 5, "Name?hello\rhello"},
      {"hello\\r", " @LINEINPUT Name?", 5, "Name?hello"},
      {"abcdef\\r", " LINEINPUTN 3 Name?", 3, "Name?abc\a\a\a\rabc"},
  };
  expect_key_cases(cases);
}

TEST(QxKeyboard, BeepWithoutCountRingsUntilAKey) {
  auto m = machine_with_keys("\\[1]k");
  qx_test::Run r = m->qx(" BEEP 0");
  EXPECT_EQ(r.code, 'k');
  EXPECT_GT(r.out.size(), 5u);
  EXPECT_EQ(r.out.find_first_not_of('\a'), std::string::npos);
}

// The time-out counts seconds of the virtual clock: no real time passes.
TEST(QxKeyboard, KeyWaitTimesOutOnTheVirtualClock) {
  const KeyCase cases[] = {
      {"", " KEYWAIT 5 KEYYESNO Continue?", 254, "Continue?"},
      {"\\[3]y", " KEYWAIT 5 KEYYESNO Continue?", 0, "Continue?y"},
      {"\\[7]y", " KEYWAIT 5 KEYYESNO Continue?", 254, "Continue?"},
      {"n", " KEYWAIT 0 KEYYESNO Continue?", 1, "Continue?n"},
      {"", " KEYWAIT 0 KEYYESNO Continue?", 254, "Continue?"},
      {"\\[2]7", " KEYWAIT 10 !KEYNUM", 7, "7\r\n"},
  };
  expect_key_cases(cases);
  // The ten seconds took ten seconds of the machine's clock.
  auto m = machine_with_keys("");
  EXPECT_EQ(m->qx(" KEYWAIT 10 KEYCODE").code, 254);
  vm::DateTime now = vm::date_time_of(vm::dos_io(m->machine).clock().peek());
  EXPECT_EQ(now.minute * 60 + now.second, 10);
}

TEST(QxKeyboard, BadInputGetsTheMessageAnd255) {
  using qx::Message;
  const std::pair<const char*, Message> cases[] = {
      {" KEYWAIT", Message::missing_parameter},
      {" KEYWAIT 5", Message::missing_parameter},
      {" KEYWAIT 70000 KEYCODE", Message::number_too_large},
      {" LINEINPUTN 129 Name", Message::number_too_large},
  };
  for (const auto& [tail, message] : cases) {
    auto m = machine_with_keys("");
    qx_test::Run r = m->qx(tail);
    EXPECT_EQ(r.code, 255) << tail;
    EXPECT_EQ(r.out, qx_test::error_text(message)) << tail;
  }
}

// The typed line reaches the variable; with standard input from a file, its first line does.
TEST(QxKeyboard, LineInputIntoAVariableFromTheKeyboardAndAFile) {
  auto m = machine_with_keys("Taro Yamada\\r");
  m->folder.write("IN.TXT", "first line\r\nsecond line\r\n");
  qx_test::Run r = m->batch({"@ECHO OFF", "QX -nNAME LINEINPUT Name?", "ECHO [%NAME%]",
                             "QX -nLINE LINEINPUT < IN.TXT", "ECHO [%LINE%]"});
  EXPECT_NE(r.out.find("[Taro Yamada]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[first line]"), std::string::npos) << r.out;
}

TEST(QxKeyboard, EchoIntoAVariableKeepsTheColoursOnTheConsole) {
  auto m = machine_with_keys("");
  qx_test::Run r = m->batch({"@ECHO OFF", "QX -nX ECHO Total$3$=$7$M", "SET"});
  EXPECT_NE(r.out.find(esc + "[33m" + esc + "[37m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("X=Total|\r\n"), std::string::npos) << r.out;
}

TEST(QxKeyboard, KeyListIntoAVariable) {
  auto m = machine_with_keys("zB");
  qx_test::Run r = m->batch({"@ECHO OFF", "QX -nK KEYLIST abc Pick", "IF ERRORLEVEL 3 GOTO END",
                             "IF ERRORLEVEL 2 ECHO [%K%]", ":END"});
  EXPECT_EQ(r.out, "PickB[B]\r\n");
}

}  // namespace
