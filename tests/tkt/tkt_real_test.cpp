// TKT.COM, the real-mode build, run in DOSBox: output bytes, messages and exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "dosbox_session.h"
#include "tkt_expected.h"

namespace {

namespace fs = std::filesystem;
using dosbox::read_file;
using dosbox::write_file;
using tkt_test::error_output;
using tkt_test::sample;
using tkt_test::scrambled;
using tkt_test::success_output;

class TktReal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tkt_real_XXXXXX";
    dir_ = new fs::path(mkdtemp(pattern));
    s_ = new dosbox::Session(*dir_);
    s_->install(TKT_COM);
    s_->install(RPROBE_COM);
    write_file(*dir_ / "IN.BIN", sample(3000));
    write_file(*dir_ / "S1500.BIN", sample(1500, 2));
    write_file(*dir_ / "EMPTY.BIN", "");
    write_file(*dir_ / "SAME.BIN", sample(700, 3));
    write_file(*dir_ / "OLD.BIN", std::string(5000, 'x'));
    write_file(*dir_ / "KEY.BIN", key_file());
    write_file(*dir_ / "SHORTKEY.BIN", std::string(255, 'k'));

    round_trip_ = s_->add_args("TKT.COM", "IN.BIN MID.BIN Secret");
    back_ = s_->add_args("TKT.COM", "MID.BIN BACK.BIN Secret");
    s1500_ = s_->add_args("TKT.COM", "S1500.BIN S1500.OUT abc");
    empty_ = s_->add_args("TKT.COM", "EMPTY.BIN EMPTY.OUT pw");
    extra_ = s_->add_args("TKT.COM", "  IN.BIN   EXTRA.OUT  PASS EXTRA");
    replace_ = s_->add_args("TKT.COM", "SAME.BIN OLD.BIN pw");
    for (const auto& c : argument_cases)
      argument_[&c - argument_cases] = s_->add("TKT.COM", c.tail);
    missing_input_ = s_->add_args("TKT.COM", "NONE.BIN NONE.OUT pw");
    no_directory_ = s_->add_args("TKT.COM", "IN.BIN NODIR\\X.OUT pw");
    same_ = s_->add_args("TKT.COM", "SAME.BIN same.bin pw");
    same_path_ = s_->add_args("TKT.COM", "SAME.BIN .\\SAME.BIN pw");
    s_->add_batch_line("SET TKTKEY=C:\\KEY.BIN");
    own_key_ = s_->add_args("TKT.COM", "IN.BIN OWNKEY.OUT pw");
    s_->add_batch_line("SET TKTKEY=NOKEY.BIN");
    missing_key_ = s_->add_args("TKT.COM", "IN.BIN NOKEY.OUT pw");
    s_->add_batch_line("SET TKTKEY=SHORTKEY.BIN");
    short_key_ = s_->add_args("TKT.COM", "IN.BIN SHORTKEY.OUT pw");
    s_->add_batch_line("SET TKTKEY=");
    embedded_ = s_->add("RPROBE.COM", " l TKT.COM IN.BIN EMBED.OUT pw");
    embedded_error_ = s_->add("RPROBE.COM", " l TKT.COM IN.BIN NODIR\\X.OUT pw");
    small_block_ = s_->add("RPROBE.COM", " s TKT.COM IN.BIN SMALL.OUT pw");
    s_->run();
  }
  static void TearDownTestSuite() {
    delete s_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  static std::string key_file() {
    std::string k(256, '\0');
    for (size_t i = 0; i < k.size(); ++i) k[i] = char(255 - i);
    return k;
  }

  static void expect_run(size_t index, int exit_code, const std::string& out) {
    const auto& o = s_->outcome(index);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.exit_code, exit_code);
    EXPECT_EQ(o.out, out);
    EXPECT_EQ(o.err, "");
  }

  static std::string file(const char* name) { return read_file(*dir_ / name); }
  static bool exists(const char* name) { return fs::exists(*dir_ / name); }

  struct ArgumentCase {
    const char* tail;
    uint8_t error;
  };
  static constexpr ArgumentCase argument_cases[] = {
      {"", 1},           {"   ", 1},         {" IN.BIN", 2},
      {" IN.BIN   ", 2}, {" IN.BIN OUT", 3}, {" IN.BIN OUT   ", 3},
  };

  static inline fs::path* dir_;
  static inline dosbox::Session* s_;
  static inline size_t round_trip_, back_, s1500_, empty_, extra_, replace_, missing_input_,
      no_directory_, same_, same_path_, own_key_, missing_key_, short_key_, embedded_,
      embedded_error_, small_block_;
  static inline size_t argument_[std::size(argument_cases)];
};

TEST_F(TktReal, ScramblingTwiceGivesTheFileBack) {
  expect_run(round_trip_, 0, success_output());
  expect_run(back_, 0, success_output());
  EXPECT_EQ(file("MID.BIN"), scrambled(file("IN.BIN"), "Secret"));
  EXPECT_EQ(file("BACK.BIN"), file("IN.BIN"));
}

TEST_F(TktReal, OutputFollowsTheFormulaAcrossChunksAndWraps) {
  expect_run(s1500_, 0, success_output());
  EXPECT_EQ(file("S1500.OUT"), scrambled(file("S1500.BIN"), "abc"));
  expect_run(extra_, 0, success_output());
  EXPECT_EQ(file("EXTRA.OUT"), scrambled(file("IN.BIN"), "PASS"));
}

TEST_F(TktReal, EmptyInputGivesEmptyOutput) {
  expect_run(empty_, 0, success_output());
  EXPECT_TRUE(exists("EMPTY.OUT"));
  EXPECT_EQ(file("EMPTY.OUT"), "");
}

TEST_F(TktReal, ExistingOutputIsReplaced) {
  expect_run(replace_, 0, success_output());
  EXPECT_EQ(file("OLD.BIN"), scrambled(file("SAME.BIN"), "pw"));
}

TEST_F(TktReal, MissingArgumentsGiveErrorsOneToThree) {
  for (size_t i = 0; i < std::size(argument_cases); ++i) {
    SCOPED_TRACE(std::string("tail '") + argument_cases[i].tail + "'");
    expect_run(argument_[i], argument_cases[i].error, error_output(argument_cases[i].error));
  }
}

TEST_F(TktReal, FilesThatCannotBeUsedGiveErrorsFourAndFive) {
  expect_run(missing_input_, 4, error_output(4));
  EXPECT_FALSE(exists("NONE.OUT"));
  expect_run(no_directory_, 5, error_output(5));
}

TEST_F(TktReal, SameFileUnderTwoNamesIsRefusedAndKept) {
  expect_run(same_, 5, error_output(5));
  expect_run(same_path_, 5, error_output(5));
  EXPECT_EQ(file("SAME.BIN"), sample(700, 3));
}

TEST_F(TktReal, KeyTableFileReplacesTheBuiltInOne) {
  expect_run(own_key_, 0, success_output());
  tkt::KeyTable key;
  const std::string k = key_file();
  std::copy(k.begin(), k.end(), key.begin());
  EXPECT_EQ(file("OWNKEY.OUT"), scrambled(file("IN.BIN"), "pw", key));
}

TEST_F(TktReal, UnusableKeyTableFileStopsBeforeAnyOutput) {
  expect_run(missing_key_, 6, error_output(6));
  expect_run(short_key_, 6, error_output(6));
  EXPECT_FALSE(exists("NOKEY.OUT"));
  EXPECT_FALSE(exists("SHORTKEY.OUT"));
}

// Run as the launcher runs an embedded program (run flags 03h, the exit gate a far jump back):
// the same work, the exit code through the gate, and no handle left in the caller's table.
TEST_F(TktReal, RunEmbeddedItReturnsThroughItsGateWithHandlesClosed) {
  expect_run(embedded_, 0, success_output() + "\r\nreturned 0000 \r\n");
  EXPECT_EQ(file("EMBED.OUT"), scrambled(file("IN.BIN"), "pw"));
  expect_run(embedded_error_, 5, error_output(5) + "\r\nreturned 0005 \r\n");
}

// A block too small for its data and stack: the start-up says so and ends through the gate.
TEST_F(TktReal, RunInTooSmallABlockItStopsBeforeTouchingMemory) {
  expect_run(small_block_, 255, "Not enough memory\r\n\r\nreturned 00FF \r\n");
  EXPECT_FALSE(exists("SMALL.OUT"));
}

}  // namespace
