#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vdos {

namespace {

bool parse_env(const std::string& value, Options& options, std::string& error) {
  size_t eq = value.find('=');
  std::string name = value.substr(0, eq);
  if (name.empty()) {
    error = "--env wants NAME=VALUE or NAME, not " + value;
    return false;
  }
  if (eq != std::string::npos) {
    options.env.emplace_back(name, value.substr(eq + 1));
  } else if (const char* host = std::getenv(name.c_str())) {
    options.env.emplace_back(name, std::string(host));
  } else {
    options.env.emplace_back(name, std::nullopt);
  }
  return true;
}

}  // namespace

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      options.show_help = true;
      continue;
    }
    if (arg == "--version") {
      options.show_version = true;
      continue;
    }
    if (arg == "--env") {
      if (i + 1 >= argc) {
        error = "--env needs NAME=VALUE or NAME";
        return false;
      }
      if (!parse_env(argv[++i], options, error)) return false;
      continue;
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
  return std::string(
             "usage: vdos [OPTIONS] [PROGRAM [ARGS]]\n"
             "       vdos [OPTIONS] -c \"LINE\"\n"
             "  no program: a DOS prompt; NAME.BAT: that batch file; -c: one command line\n"
             "  --env NAME=VALUE      set NAME in the machine's environment\n"
             "  --env NAME            copy the host's NAME into it (TZ, KEZOPT, TEMP, ...)\n") +
         io_usage +
         "  --help                this text\n"
         "  --version             the version of vdos\n" +
         machine_notes;
}

void apply_environment(const Options& options, vm::Settings& settings) {
  for (const auto& [given, value] : options.env) {
    std::string name = given;
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::erase_if(settings.environment,
                  [&](const std::string& v) { return v.starts_with(name + "="); });
    if (value && !value->empty()) settings.environment.push_back(name + "=" + *value);
  }
  size_t bytes = 1;
  for (const std::string& v : settings.environment) bytes += v.size() + 1;
  size_t paragraphs = (bytes + 15) / 16;
  if (paragraphs > settings.root_environment_paragraphs)
    settings.root_environment_paragraphs = uint16_t(std::min<size_t>(paragraphs, 0x800));
}

}  // namespace vdos
