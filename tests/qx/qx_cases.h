// Tables of QX command tails, each with the output and exit code QX must give it.
#pragma once
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "qx_machine.h"

namespace qx_test {

struct Case {
  std::string tail;
  std::string out;
  int code;
};

// Runs QX once for each case, in order, and expects the case's output and exit code.
inline void expect_runs(QxMachine& m, std::span<const Case> cases) {
  for (const Case& c : cases) {
    const Run r = m.qx(c.tail);
    EXPECT_EQ(r.out, c.out) << c.tail;
    EXPECT_EQ(r.code, c.code) << c.tail;
  }
}

}  // namespace qx_test
