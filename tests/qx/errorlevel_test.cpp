// DSPERRORLEVEL and the operand ERRORLEVEL read the errorlevel byte out of our interpreter's
// memory, by the code search of each DOS version case, from a secondary and from the primary.
#include <gtest/gtest.h>

#include <string>

#include "qx_machine.h"

namespace {

using qx_test::QxMachine;

struct VersionCase {
  const char* name;
  vm::DosVersion version;
};

class Errorlevel : public ::testing::TestWithParam<std::tuple<VersionCase, bool>> {};

TEST_P(Errorlevel, ProbeReadsWhatTheBatchFileSees) {
  const auto [version, primary] = GetParam();
  QxMachine m(version.version);
  m.write_batch("GO.BAT", {
                              "@echo off",
                              "Z:\\QX SETERRORLEVEL 7",
                              "Z:\\QX -e DSPERRORLEVEL",
                              "if errorlevel 8 echo eight",
                              "if errorlevel 7 echo seven",
                              "Z:\\QX SETERRORLEVEL 200",
                              "Z:\\QX -e CALC ERRORLEVEL+1",
                              "echo.",
                              "Z:\\QX -e PRINTF [%%d] DSPERRORLEVEL",
                          });
  m.output->text.clear();
  vm::RunResult r = primary ? m.machine.run_primary("Z:\\COMMAND.COM", " /C GO.BAT")
                            : m.machine.run("Z:\\COMMAND.COM", " /C GO.BAT");
  EXPECT_EQ(m.output->text, "77seven\r\n201\r\n[201201]0");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(m.diagnostics, "");
}

const VersionCase versions[] = {
    {"Dos322", {3, 22}}, {"Dos330", {3, 30}}, {"Dos500", {5, 0}}, {"Dos622", {6, 22}}};

INSTANTIATE_TEST_SUITE_P(Versions, Errorlevel,
                         ::testing::Combine(::testing::ValuesIn(versions), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Primary" : "Secondary");
                         });

// Run from the root process, QX finds no interpreter code: a silent 255.
TEST(ErrorlevelWithoutInterpreter, EndsWithTwoFiftyFive) {
  QxMachine m;
  EXPECT_EQ(m.qx(" -e DSPERRORLEVEL"), (qx_test::Run{"255", 255}));
  EXPECT_EQ(m.qx(" -e CALC ERRORLEVEL"), (qx_test::Run{"255", 255}));
}

}  // namespace
