// vdos: runs a program of the virtual DOS machine and exits with its return code.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/vm/kernel/host_console.h"
#include "options.h"
#include "system_programs.h"

namespace {

constexpr int exit_usage = 2;
constexpr int exit_cannot_run = 127;  // as a shell answers for a command it cannot start

const char* error_text(dos::Error e) {
  switch (e) {
    case dos::Error::file_not_found:
      return "file not found";
    case dos::Error::path_not_found:
      return "path not found";
    case dos::Error::insufficient_memory:
      return "not enough memory";
    case dos::Error::invalid_format:
      return "not a program file";
    case dos::Error::invalid_environment:
      return "bad environment";
    default:
      return "cannot load the program";
  }
}

// A name without an extension is looked for as .COM, .EXE, then .BAT, as DOS's interpreter does;
// a bare name not found on the current drive is looked for on the system drive, as if it were on
// PATH. Empty when there is no such file.
std::string program_path(vm::Machine& m, const std::string& name) {
  size_t last = name.find_last_of("\\/:");
  bool has_extension = name.find('.', last == std::string::npos ? 0 : last) != std::string::npos;
  std::vector<std::string> places{""};
  if (last == std::string::npos)
    places.push_back(std::string(1, m.settings().system_drive) + ":\\");
  for (const std::string& place : places) {
    if (has_extension) {
      if (m.read_program_file(place + name).error == dos::Error::none) return place + name;
      continue;
    }
    for (const char* ext : {".COM", ".EXE", ".BAT"}) {
      if (m.read_program_file(place + name + ext).error == dos::Error::none)
        return place + name + ext;
    }
  }
  return {};
}

bool is_batch_name(const std::string& path) {
  std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".BAT";
}

}  // namespace

int main(int argc, char** argv) {
  vdos::Options options;
  std::string error;
  if (!vdos::parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "vdos: %s\n%s", error.c_str(), vdos::usage().c_str());
    return exit_usage;
  }
  if (options.show_help) {
    std::fputs(vdos::usage().c_str(), stdout);
    return 0;
  }
  if (options.show_version) {
    std::printf("vdos %s\n", vdos::version_text);
    return 0;
  }
  vm::restore_terminal_on_signals();
  vdos::apply_environment(options, options.settings);
  vm::Machine machine(options.settings);
  vdos::install_system_programs(machine);
  if (!vdos::apply_io_options(machine, options.io, error)) {
    std::fprintf(stderr, "vdos: %s\n", error.c_str());
    return exit_usage;
  }
  std::string tail;
  for (const auto& arg : options.args) tail += " " + arg;
  std::string path =
      options.program.empty() ? std::string() : program_path(machine, options.program);
  // No program, -c LINE, a batch file, or a name that is not there: the command interpreter as
  // the primary one. For a missing name it says what DOS says, and vdos then fails.
  bool missing = !options.program.empty() && !options.has_command_line && path.empty();
  if (options.program.empty() || options.has_command_line || missing || is_batch_name(path)) {
    std::string shell_tail = vdos::primary_shell_switches(options.io);
    shell_tail += options.has_command_line  ? " /C " + options.command_line
                  : options.program.empty() ? std::string()
                                            : " /C " + (missing ? options.program : path) + tail;
    if (shell_tail.size() > 126) {
      std::fputs("vdos: the command line is longer than DOS allows (126 characters)\n", stderr);
      return exit_usage;
    }
    vm::RunResult shell = machine.run_primary("Z:\\COMMAND.COM", shell_tail);
    if (shell.error != dos::Error::none) {
      std::fprintf(stderr, "vdos: cannot run COMMAND.COM: %s\n", error_text(shell.error));
      return exit_cannot_run;
    }
    return missing ? exit_cannot_run : shell.code;
  }
  if (tail.size() > 126) {
    std::fputs("vdos: the command tail is longer than DOS allows (126 characters)\n", stderr);
    return exit_usage;
  }
  vm::RunResult result = machine.run(path, tail);
  if (result.error != dos::Error::none) {
    std::fprintf(stderr, "vdos: cannot run %s: %s\n", options.program.c_str(),
                 error_text(result.error));
    return exit_cannot_run;
  }
  return result.code;
}
