// A machine built for one test, with a log that the test programs write their observations
// to and the machine's diagnostics captured.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/api/platform.h"
#include "dos/api/program.h"
#include "dos/vm/machine.h"
#include "dos/vm/views.h"

namespace vm_test {

// What the running test programs observe; test programs are host code and may reach it.
struct Log {
  std::vector<std::string> lines;
  std::vector<uint16_t> values;
};
inline thread_local Log* current_log = nullptr;
inline void note(std::string line) {
  current_log->lines.push_back(std::move(line));
}
inline void record(uint16_t value) {
  current_log->values.push_back(value);
}

struct Block {
  uint16_t mcb;
  char kind;
  uint16_t owner;
  uint16_t paragraphs;
  bool operator==(const Block&) const = default;
};

// The chain as the list of lists leads to it.
inline std::vector<Block> walk_chain(vm::Machine& m) {
  std::vector<Block> chain;
  auto lol = vm::list_of_lists_at(m.memory(), m.list_of_lists());
  vm::Mcb b = vm::mcb_at(m.memory(), lol.first_mcb());
  for (int guard = 0; guard < 1000 && b.valid(); ++guard) {
    chain.push_back(Block{b.segment(), char(b.kind()), b.owner(), b.paragraphs()});
    if (b.last()) break;
    b = b.next();
  }
  return chain;
}

class MachineTest : public ::testing::Test {
 public:
  explicit MachineTest(vm::Settings settings = vm::Settings{}) : machine(std::move(settings)) {
    current_log = &log;
    machine.set_diagnostic_sink([this](std::string_view s) { diagnostics += s; });
  }
  ~MachineTest() override { current_log = nullptr; }

  void install(const dos::ProgramInfo& info, std::string_view file,
               vm::ProgramFileOptions options = {}) {
    machine.install_program(info, file, options);
  }

  vm::Machine machine;
  Log log;
  std::string diagnostics;
};

}  // namespace vm_test
