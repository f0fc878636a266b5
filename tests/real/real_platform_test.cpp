// The real-mode platform (dos/real) inside DOS: start-up with and without the embedded-program
// header, the exit gate, command tails, far memory, interrupts and entries, run_until, I/O
// ports. One DOSBox run serves every case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "dosbox_session.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* program;
  const char* tail;
  int exit_code;
  const char* out;
};

// {program, command tail, exit code, what it prints on handle 1}
const Case cases[] = {
    {"RPROBE.COM", " f", 0, "far ok\r\n"},
    {"RPROBE.COM", " i", 0, "through the hook\r\ninterrupts ok\r\n"},
    {"RPROBE.COM", " r", 0, "run_until ok\r\n"},
    {"RPROBE.COM", " p", 0, "0080 00FF FFFF \r\n"},
    {"RPROBE.COM", " x", 77, ""},
    {"RPLAIN.COM", " x", 77, ""},
    {"RPROBE.COM", " j", 33, ""},
    {"RPLAIN.COM", " r", 0, "run_until ok\r\n"},
    {"RPROBE.COM", " a  two  blanks  ", 17, "[ a  two  blanks  ]\r\n"},
    {"RPROBE.COM", "", 255, ""},
};

class RealPlatform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/real_platform_XXXXXX";
    folder_ = new fs::path(mkdtemp(pattern));
    session_ = new dosbox::Session(*folder_);
    session_->install(RPROBE_COM);
    session_->install(RPLAIN_COM);
    for (const auto& c : cases) indexes_.push_back(session_->add(c.program, c.tail));
    hello_ = session_->add("RPROBE.COM", " h");
    plain_hello_ = session_->add("RPLAIN.COM", " h");
    image_ = session_->add("RPROBE.COM", " m");
    missing_ = session_->add("NOSUCH.COM", "");
    echo_ = session_->add("RPROBE.COM", " e", "typed\r\n");
    session_->run();
  }
  static void TearDownTestSuite() {
    delete session_;
    fs::remove_all(*folder_);
    delete folder_;
  }

  static inline fs::path* folder_ = nullptr;
  static inline dosbox::Session* session_ = nullptr;
  static inline std::vector<size_t> indexes_;
  static inline size_t hello_, plain_hello_, image_, missing_, echo_;
};

TEST_F(RealPlatform, ChecksPrintAndExitAsExpected) {
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& o = session_->outcome(indexes_[i]);
    SCOPED_TRACE(std::string(cases[i].program) + " tail '" + cases[i].tail + "'");
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.exit_code, cases[i].exit_code);
    EXPECT_EQ(o.out, cases[i].out);
  }
}

TEST_F(RealPlatform, StandardOutputAndErrorAreSeparate) {
  for (size_t index : {hello_, plain_hello_}) {
    const auto& o = session_->outcome(index);
    EXPECT_EQ(o.exit_code, 3);
    EXPECT_EQ(o.out, "hello\r\ndollar\r\n");  // function 09h writes to handle 1 too
    EXPECT_EQ(o.err, "oops\r\n");
  }
}

TEST_F(RealPlatform, ImageRunOnItsOwnKeepsTheStoredHeader) {
  const auto size = fs::file_size(RPROBE_COM);
  char expected[64];
  std::snprintf(expected, sizeof expected, "0EEB 0000 %04X 00CD \r\n", unsigned(size));
  const auto& o = session_->outcome(image_);
  EXPECT_EQ(o.exit_code, 42);
  EXPECT_EQ(o.out, expected);
}

TEST_F(RealPlatform, StandardInputComesFromTheCaseInput) {
  const auto& o = session_->outcome(echo_);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.out, "typed\r\n");
}

TEST_F(RealPlatform, MissingProgramIsReportedNotRun) {
  const auto& o = session_->outcome(missing_);
  EXPECT_EQ(o.exit_code, -1);
  EXPECT_EQ(o.error, "the program could not be started, DOS error 2");
}

}  // namespace
