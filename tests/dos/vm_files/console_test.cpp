// The console functions on a key script and a captured console, fast console output, cooked
// reads of CON, and Ctrl-Break reaching INT 23h.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/api/console.h"
#include "dos/api/files.h"
#include "dos/api/system.h"
#include "machine_harness.h"

namespace vm_files_test {
namespace {

using Console = IoTest;

TEST_F(Console, KeysWithAndWithoutEcho) {
  keys(
      "ab\x07"
      "cd");
  run([](Body&) {
    EXPECT_EQ(dos::read_key_echo(), 'a');
    EXPECT_EQ(dos::read_key(), 'b');
    EXPECT_EQ(dos::read_key_raw(), 0x07);
    EXPECT_TRUE(dos::key_waiting());
    EXPECT_EQ(dos::direct_get(), std::optional<uint8_t>('c'));
    EXPECT_EQ(dos::bios_peek_key(), std::optional<uint16_t>('d'));
    EXPECT_EQ(dos::flush_and(0x06, 0xFF), 0);  // the type-ahead is gone
    EXPECT_FALSE(dos::key_waiting());
    EXPECT_EQ(dos::direct_get(), std::nullopt);
    return 0;
  });
  EXPECT_EQ(console(), "a");
}

TEST_F(Console, AnExtendedKeyIsZeroThenItsScanCode) {
  keys(std::string("\0\x48", 2) + "z");
  run([](Body&) {
    EXPECT_EQ(dos::read_key(), 0);
    EXPECT_TRUE(dos::key_waiting());
    EXPECT_EQ(dos::read_key_raw(), 0x48);
    EXPECT_EQ(dos::read_key(), 'z');
    return 0;
  });
}

TEST_F(Console, BufferedLineInputEdits) {
  keys(
      "hex\x08llo\r"
      "toolong\r");
  run([](Body& b) {
    b.data[0] = 10;
    dos::read_line(b.data);
    EXPECT_EQ(b.data[1], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data + 2), 6), "hello\r");
    b.data[0] = 4;  // room for three characters and the CR
    dos::read_line(b.data);
    EXPECT_EQ(b.data[1], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data + 2), 4), "too\r");
    return 0;
  });
  EXPECT_EQ(console(), "hex\b \bllo\rtoo\a\a\a\a\r");
}

TEST_F(Console, CookedReadOfConGivesALine) {
  keys("dir\r");
  run([](Body& b) {
    EXPECT_EQ(dos::read(dos::stdin_handle, b.data, 2).value(), 2);
    EXPECT_EQ(dos::read(dos::stdin_handle, b.data + 2, 100).value(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data), 5), "dir\r\n");
    return 0;
  });
  EXPECT_EQ(console(), "dir\r\n");
}

TEST_F(Console, OutputFunctions) {
  run([](Body& b) {
    dos::put_char('A');
    dos::direct_put('B');
    dos::print_dollar(b.name("text$ignored"));
    dos::fast_put('!');
    EXPECT_EQ(dos::write_text(dos::stderr_handle, b.name("err")).value(), 3);
    return 0;
  });
  EXPECT_EQ(console(), "ABtext!err");
}

TEST_F(Console, OutputFunctionsFollowRedirectionButFastOutputDoesNot) {
  run([](Body& b) {
    auto f = dos::create(b.name("OUT.TXT"));
    EXPECT_TRUE(dos::force_duplicate(*f, dos::stdout_handle).ok());
    dos::put_char('x');
    dos::print_dollar(b.name("yz$"));
    dos::fast_put('!');
    return 0;
  });
  EXPECT_EQ(folder.read("OUT.TXT"), "xyz");
  EXPECT_EQ(console(), "!");
}

TEST_F(Console, CtrlCKeyAndInjectedBreakReachInt23) {
  keys(
      "\x03"
      "k");
  run([this](Body& b) {
    install_break_handler(b);
    EXPECT_EQ(dos::read_key(), 'k');  // the handler returned: the read goes on
    io().inject_break();
    dos::put_char('x');
    return 0;
  });
  EXPECT_EQ(log.lines, (std::vector<std::string>{"int23", "int23"}));
  EXPECT_EQ(console(), "^C\r\n^C\r\nx");
}

TEST_F(Console, TheDefaultBreakHandlerEndsTheProcess) {
  io().inject_break();
  vm::RunResult result = run([](Body&) {
    dos::put_char('x');
    vm_test::note("not reached");
    return 0;
  });
  EXPECT_EQ(result.kind, vm::TerminationKind::ctrl_break);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(console(), "^C\r\n");
}

TEST_F(Console, WithCheckingOnEveryCallLooksForABreak) {
  run([this](Body& b) {
    install_break_handler(b);
    io().inject_break();
    (void)dos::get_attributes(b.name("NONE"));  // checking off: not here
    vm_test::note("file call done");
    EXPECT_FALSE(dos::key_waiting());  // but at a console call
    dos::set_break_checking(true);
    io().inject_break();
    (void)dos::get_attributes(b.name("NONE"));
    vm_test::note("file call done");
    return 0;
  });
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"file call done", "int23", "int23", "file call done"}));
}

TEST_F(Console, ManyCallsWithCheckingOnAreNotTakenForPolling) {
  vm::RunResult result = run([](Body&) {
    dos::set_break_checking(true);
    for (int i = 0; i < 300000; ++i) (void)dos::get_drive();
    return 9;
  });
  EXPECT_EQ(result.code, 9);
  EXPECT_EQ(diagnostics, "");
}

TEST_F(Console, AProgramWaitingForKeysThatNeverComeIsEnded) {
  keys("a");
  vm::RunResult result = run([](Body&) {
    (void)dos::read_key();
    (void)dos::read_key();
    vm_test::note("not reached");
    return 0;
  });
  EXPECT_TRUE(log.lines.empty());
  EXPECT_NE(diagnostics.find("no more keys"), std::string::npos) << diagnostics;
  EXPECT_NE(result.kind, vm::TerminationKind::normal);
}

}  // namespace
}  // namespace vm_files_test
