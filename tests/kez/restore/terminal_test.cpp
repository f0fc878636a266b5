// The restore question in a real terminal (tmux): the host command reads its key from the
// terminal on standard error, unechoed, while the progress line is redrawn in place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "terminal/terminal.h"

namespace kez_test {
namespace {

namespace fs = std::filesystem;
using test_terminal::Terminal;

// The terminal goes raw at kez's first key read, just after the question is shown; keys typed
// before that would be echoed by the terminal itself.
void settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KezQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_terminal::have_tmux()) GTEST_SKIP() << "no tmux";
    dir_ = fs::temp_directory_path() /
           ("kez_question_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937 random(7);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
      std::string bytes(1500 + 700 * contents_.size(), '\0');
      for (char& c : bytes) c = char(random());
      std::ofstream(dir_ / name, std::ios::binary) << bytes;
      contents_.push_back(bytes);
    }
    std::string store = "cd '" + dir_.string() + "' && " + KEZ_COMMAND +
                        " a.bin b.bin c.bin -s -so > m.txt 2> /dev/null";
    ASSERT_EQ(std::system(store.c_str()), 0);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) fs::remove(dir_ / name);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string command(const std::string& environment) const {
    return environment + " " + KEZ_COMMAND + " m.txt -q; echo EXIT=$?";
  }

  fs::path dir_;
  std::vector<std::string> contents_;
};

TEST_F(KezQuestion, ShellEscapeThenNoThenRestoreAllTheRest) {
  Terminal terminal(command("COMSPEC=/bin/sh"), 100, 40, dir_.string());
  ASSERT_TRUE(terminal.started());
  std::string screen = terminal.screen_with("(y=yes n=no r=all q=quit !=shell)");
  ASSERT_NE(screen.find("a.bin(m) : [ 1500 bytes ] Restore ? (y=yes n=no r=all q=quit !=shell)"),
            std::string::npos)
      << screen;
  settle();
  terminal.type("x");  // not an answer: nothing is written, another key is read
  terminal.type("!");
  terminal.type("'touch escaped; exit' Enter");
  // After the shell the same question is asked again.
  for (int i = 0; i < 200 && count(screen, "Restore ? (y=yes n=no r=all q=quit !=shell)") < 2;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = terminal.screen();
  }
  ASSERT_TRUE(fs::exists(dir_ / "escaped")) << screen;
  EXPECT_EQ(screen.find("(y=yes n=no r=all q=quit !=shell) x"), std::string::npos)
      << "keys are not echoed: " << screen;
  terminal.type("n");  // a.bin, asked again after the shell
  screen = terminal.screen_with("b.bin(m) : [ 2200 bytes ] Restore ?");
  terminal.type("r");  // b.bin, and c.bin without a question
  screen = terminal.screen_with("EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("skip this file."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("c.bin(m) : [ 2900 bytes ] Restore ?"), std::string::npos) << screen;
  // The progress line is rewritten in place: its counter ends at the total, then the marks.
  EXPECT_NE(screen.find("b.bin(m) : ("), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(dir_ / "a.bin"));
  EXPECT_EQ(read_file(dir_ / "b.bin"), contents_[1]);
  EXPECT_EQ(read_file(dir_ / "c.bin"), contents_[2]);
}

TEST_F(KezQuestion, YesThenQuit) {
  Terminal terminal(command(""), 100, 40, dir_.string());
  ASSERT_TRUE(terminal.started());
  std::string screen = terminal.screen_with("Restore ?");
  // Without COMSPEC the host offers the user's own shell.
  EXPECT_NE(screen.find("Restore ? (y=yes n=no r=all q=quit !=shell)"), std::string::npos)
      << screen;
  settle();
  terminal.type("Y");  // capital letters count as small ones
  screen = terminal.screen_with("b.bin(m) : [ 2200 bytes ] Restore ?");
  terminal.type("q");
  screen = terminal.screen_with("EXIT=");
  EXPECT_NE(screen.find("quit"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=255"), std::string::npos) << screen;
  EXPECT_EQ(read_file(dir_ / "a.bin"), contents_[0]);
  EXPECT_FALSE(fs::exists(dir_ / "b.bin"));
}

}  // namespace
}  // namespace kez_test
