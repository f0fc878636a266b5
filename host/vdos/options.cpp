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
    if (arg == "-c") {
      if (i + 1 >= argc) {
        error = "-c needs a command line";
        return false;
      }
      options.command_line = argv[++i];
      options.has_command_line = true;
      continue;
    }
    int next = i;
    if (parse_io_option(argc, argv, next, options.settings, options.io, error)) {
      if (!error.empty()) return false;
      i = next - 1;
      continue;
    }
    error = "unknown option " + arg;
    return false;
  }
  if (!check_io_options(options.settings, options.io, error)) return false;
  if (i < argc) options.program = argv[i++];
  for (; i < argc; ++i) options.args.push_back(argv[i]);
  return true;
}

std::string usage() {
  return std::string("usage: vdos [OPTIONS] [PROGRAM [ARGS]]\n"
                     "       vdos [OPTIONS] -c \"LINE\"\n"
                     "  no program: a DOS prompt; NAME.BAT: that batch file; -c: one command line\n") +
         io_usage;
}

}  // namespace vdos
