// tkt IN OUT PASSWORD: TKT on the host's files. The program code runs on the virtual machine,
// whose file system here is the host's own (HostFs), so the output, the messages and the exit
// code are TKT's in every place.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dos/api/structures.h"
#include "dos/vm/fs/host_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "dos/vm/program_file.h"
#include "text_output.h"
#include "tkt/tkt.h"

namespace {

// The bytes of a DOS command tail's text, between the count byte and the CR.
constexpr size_t max_tail = 126;

// The arguments become one DOS command tail, blank-separated. An argument that is empty or
// holds a blank or CR would shift or split the arguments TKT sees (and could make it write
// to a file the user named as something else), so it is refused, as is a tail too long.
bool build_tail(int argc, char** argv, std::string& tail) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.empty() || arg.find_first_of(" \r") != std::string_view::npos) return false;
    tail += ' ';
    tail += arg;
  }
  return tail.size() <= max_tail;
}

constexpr std::string_view help_text =
    "usage: tkt IN OUT PASSWORD\n"
    "\n"
    "Writes OUT as a scrambled copy of IN; the same command on OUT with the same password\n"
    "gives IN back byte for byte. TKT scrambles, it does not encrypt.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "Environment: TKTKEY names a file of exactly 256 bytes that replaces the key table.\n"
    "Exit codes: 0 success, 1 no input name, 2 no output name, 3 no password, 4 the input\n"
    "cannot be opened, 5 the output cannot be created, 6 any other error.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(help_text.data(), stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts("tkt 0.04");
    return 0;
  }
  std::string tail;
  if (!build_tail(argc, argv, tail)) {
    std::fprintf(stderr,
                 "tkt: each argument must be non-empty and without blanks, and all of them "
                 "together at most %zu characters\nusage: tkt IN OUT PASSWORD\n",
                 max_tail - 3);
    return tkt::other_error;
  }

  // TKTKEY, the key table file, is a setting of the host's environment here.
  vm::Settings settings;
  if (const char* key = std::getenv("TKTKEY")) {
    settings.environment.push_back(std::string(tkt::key_table_variable) + key);
  }
  settings.command_name = "tkt";
  vm::Machine machine(settings);
  vm::DosIo& io = vm::dos_io(machine);
  io.use_host_rules(std::make_unique<vm::fs::HostFs>());
  // A terminal shows the messages as they are written (colours and all); a pipe or a file gets
  // them in the locale's character set, without terminal escapes.
  if (::isatty(1))
    io.set_console_output(std::make_unique<vm::HostConsoleOutput>(1));
  else
    io.set_console_output(std::make_unique<tkt_host::TextForPeople>(1, tkt_host::locale_charset()));
  // The keyboard is the terminal, never the data on standard input: polled for Ctrl-Break it
  // would take the first bytes of a file piped in. Without a terminal there are no keys.
  if (!::isatty(0)) io.set_keys(std::make_unique<vm::ScriptKeys>());
  vm::ProgramFileOptions options;
  options.embedded_header = true;
  machine.install_program(tkt_program, "TKT.COM", options);
  // Under host rules every name is a host path; TKT itself comes from the system drive.
  machine.set_program_file_reader(
      [](vm::Machine& m, std::string_view path) { return m.read_system_drive_file(path); });

  const vm::RunResult result = machine.run("Z:\\TKT.COM", tail);
  if (result.error != dos::Error::none) {
    std::fprintf(stderr, "tkt: the virtual machine could not start TKT (DOS error %u)\n",
                 unsigned(result.error));
    return 255;
  }
  return result.code;
}
