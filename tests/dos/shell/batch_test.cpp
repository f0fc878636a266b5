// Batch files run by the interpreter in the virtual machine: a table of scripts and what
// they print.
#include <gtest/gtest.h>

#include "scripts.h"
#include "shell_machine.h"

namespace {

using shell_test::Script;
using shell_test::scripts;
using shell_test::ShellMachine;

class BatchScripts : public ::testing::TestWithParam<Script> {};

TEST_P(BatchScripts, PrintWhatDosPrints) {
  const Script& s = GetParam();
  ShellMachine m;
  m.folder.write("GO.BAT", s.text);
  std::string tail = std::string(" /C GO.BAT") + (*s.args ? " " : "") + s.args;
  EXPECT_EQ(m.run(tail), s.expected);
  EXPECT_EQ(m.diagnostics, "");
}

INSTANTIATE_TEST_SUITE_P(Table, BatchScripts, ::testing::ValuesIn(scripts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
