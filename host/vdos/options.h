// The command line of vdos: [options] [PROGRAM [ARGS]].
#pragma once
#include <optional>
#include <string>
#include <utility>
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
  bool show_help = false;         // --help
  bool show_version = false;      // --version
  // --env NAME=VALUE and --env NAME (the host's value, none when the host has none), in order.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

inline constexpr const char* version_text = "1.0";

// Fills options; on a bad command line returns false with the message in error.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

std::string usage();

// The machine's environment with the --env settings applied: names in upper case as SET makes
// them, an empty or missing value removes the variable. The root environment grows to hold them.
void apply_environment(const Options& options, vm::Settings& settings);

}  // namespace vdos
