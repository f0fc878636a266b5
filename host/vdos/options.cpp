#include "options.h"

namespace vdos {

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    error = "unknown option " + arg;
    return false;
  }
  if (i < argc) options.program = argv[i++];
  for (; i < argc; ++i) options.args.push_back(argv[i]);
  return true;
}

std::string usage() {
  return "usage: vdos [PROGRAM [ARGS]]\n";
}

}  // namespace vdos
