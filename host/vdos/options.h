// The command line of vdos: [options] [PROGRAM [ARGS]].
#pragma once
#include <string>
#include <vector>

#include "dos/vm/machine.h"
#include "io_options.h"

namespace vdos {

struct Options {
  vm::Settings settings;
  std::string program;       // empty: no program given
  std::string command_line;  // -c LINE: the interpreter runs LINE
  bool has_command_line = false;
  std::vector<std::string> args;  // become the command tail, each after a blank
  IoOptions io;                   // drives, faults, keys
};

// Fills options; on a bad command line returns false with the message in error.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

std::string usage();

}  // namespace vdos
