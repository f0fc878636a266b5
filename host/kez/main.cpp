// kez FILE... -s / kez MAIL.TXT -r: the converter on the host's files. The program code runs on
// the virtual machine over the host's own file system (HostFs) with "-" as the switch
// character, so every message, byte of kez text and exit code is the converter's own.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/vm/fs/host_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "host_program.h"
#include "host_setup.h"
#include "kez/frontend/driver.h"
#include "kez/frontend/messages.h"
#include "kez/frontend/text.h"
#include "list.h"

namespace {

// The most an environment block of DOS holds.
constexpr size_t max_environment_bytes = 32768;

// The machine a Ctrl-C is passed to; a signal handler can reach nothing else.
vm::Machine* running_machine = nullptr;

void on_interrupt(int) {
  if (running_machine != nullptr) vm::dos_io(*running_machine).inject_break();
}

std::string program_folder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

// A temporary tz file that is removed when the command ends.
struct TemporaryFile {
  std::string path;
  ~TemporaryFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
  bool write(const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/kez-tz-XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    path = pattern;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
  }
};

// A host path as a name of at most DOS's 127 bytes: a longer one becomes /proc/self/fd/N of
// the file opened here, which stays open for the run. A longer path that cannot be opened is
// kept when the user named it (kez then says it is too long) and dropped otherwise.
std::optional<std::string> dos_sized_name(const std::string& path, bool named_by_user) {
  constexpr size_t dos_path_limit = 127;
  if (path.size() <= dos_path_limit) return path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return named_by_user ? std::optional<std::string>(path) : std::nullopt;
  return "/proc/self/fd/" + std::to_string(fd);
}

void print_help() {
  std::string_view usage = kez::message(kez::Msg::usage).text;
  std::string text(usage.size(), ' ');
  text.resize(kez::replace_switch_marks(usage, '-', text.data()));
  std::cout << "kez: file converter for text-only channels (version " << kez::version_text
            << ")\n\nOn this host the switch character is \"-\" (kez FILE... -s, kez MAIL.TXT -r);"
               " file names come before the first argument that begins with \"-\".\n";
  for (char c : text)
    if (c != '\r') std::cout << c;
  std::cout << "\nOn this host:\n"
               "  kez --list FILE...   list the kez files a text holds (nothing is written)\n"
               "  kez --quiet ...      no banners, progress line or notices; errors stay\n"
               "  Output goes to files unless -so is given; quoted and re-wrapped mail restores\n"
               "  without -lf; long names are stored under a DOS short name.\n"
               "\nExit codes: 0 every file stored or restored, 1 usage (0 on this host),\n"
               "  2 a file failed or no kez file was found, 255 abnormal end (also Ctrl-C).\n"
               "\nEnvironment: KEZOPT (option file, default kez.opt beside the program),\n"
               "KEZTZ (tz file), TZ (DOS form such as JST-9, or a zone of the host's database).\n";
}

bool is_help(const std::string& a) {
  return a == "--help";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (std::any_of(arguments.begin(), arguments.end(), is_help)) {
    print_help();
    return 0;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    std::cout << "kez " << kez::version_text << "\n";
    return 0;
  }
  auto quiet_option = std::find(arguments.begin(), arguments.end(), "--quiet");
  const bool quiet = quiet_option != arguments.end();
  std::erase(arguments, "--quiet");
  if (!arguments.empty() && arguments[0] == "--list") {
    std::vector<std::string> inputs =
        kez_host::expand_wildcards({arguments.begin() + 1, arguments.end()});
    if (inputs.empty()) {
      if (::isatty(0)) {
        std::cerr << "kez: --list wants files (or a text on standard input)\n";
        return 1;
      }
      inputs.push_back("-");
    }
    return kez_host::list_kez_files(inputs, std::cout, std::cerr);
  }
  arguments = kez_host::expand_wildcards(arguments);
  for (const std::string& a : arguments) {
    if (a.empty() || a.find_first_of(" \t\r") != std::string::npos) {
      std::cerr << "kez: arguments must be non-empty and hold no blanks\n";
      return 255;
    }
  }

  vm::Settings settings;
  settings.switch_char = '-';
  // The shell escape starts COMSPEC when the user set it, otherwise the user's own shell.
  const char* comspec = std::getenv("COMSPEC");
  const char* shell = std::getenv("SHELL");
  std::erase_if(settings.environment,
                [](const std::string& v) { return v.starts_with("COMSPEC="); });
  settings.environment.push_back(std::string("COMSPEC=") + (comspec && *comspec ? comspec
                                                            : shell && *shell   ? shell
                                                                                : "/bin/sh"));
  kez_host::CommandLine line = kez_host::command_line(arguments);
  if (line.cmdline) settings.environment.push_back("CMDLINE=" + *line.cmdline);
  const char* keztz = std::getenv("KEZTZ");
  const char* tz = std::getenv("TZ");
  const char* kezopt = std::getenv("KEZOPT");
  // kez takes DOS's 127 bytes for the option file's name; a longer host path is handed over
  // as the descriptor of the open file. A default file that is not there is no option file.
  std::string option_file = kezopt ? std::string(kezopt) : program_folder(argv[0]) + "/kez.opt";
  if (std::optional<std::string> named = dos_sized_name(option_file, kezopt != nullptr))
    settings.environment.push_back("KEZOPT=" + *named);

  // TZ in the DOS form works as under DOS. Unset, or naming a zone of the host's database, the
  // database gives the offsets, as tz file lines after those of the user's tz file (which keep
  // their precedence).
  TemporaryFile zone_file;
  bool host_zone = tz == nullptr || kez_host::names_host_zone(tz);
  if (host_zone) {
    std::string lines;
    if (keztz != nullptr) {
      std::ifstream user(keztz, std::ios::binary);
      if (!user) {  // kez itself reports the open error for the file the user named
        settings.environment.push_back(std::string("KEZTZ=") + keztz);  // too long: refused
        host_zone = false;
      } else {
        std::ostringstream text;
        text << user.rdbuf();
        lines = text.str() + "\r\n";
      }
    }
    if (host_zone) {
      std::string zone = tz == nullptr ? "" : tz;
      lines += kez_host::zone_tz_lines(zone);
      if (!zone_file.write(lines)) {
        std::cerr << "kez: cannot write a temporary tz file\n";
        return 255;
      }
      settings.environment.push_back("KEZTZ=" + *dos_sized_name(zone_file.path, true));
    }
  } else {
    settings.environment.push_back(std::string("TZ=") + tz);
    if (keztz != nullptr) settings.environment.push_back("KEZTZ=" + *dos_sized_name(keztz, true));
  }

  // Every variable reaches kez, or the command is refused: a variable dropped for want of room
  // would change what kez does (the switches of a long command line, the option file, the
  // time zone).
  if (line.cmdline && line.cmdline->size() >= kez::max_command_line) {
    std::cerr << "kez: the command line is too long (" << line.cmdline->size()
              << " bytes; kez reads at most " << kez::max_command_line - 1 << ")\n";
    return 255;
  }
  size_t environment_bytes = 1;
  for (const std::string& v : settings.environment) environment_bytes += v.size() + 1;
  if (environment_bytes > max_environment_bytes) {
    std::cerr << "kez: the environment for kez is too long (" << environment_bytes
              << " bytes; DOS allows " << max_environment_bytes << ")\n";
    return 255;
  }
  settings.root_environment_paragraphs = std::max<uint16_t>(
      settings.root_environment_paragraphs, uint16_t((environment_bytes + 15) / 16));
  settings.command_name = "kez";

  vm::Machine machine(settings);
  vm::DosIo& io = vm::dos_io(machine);
  io.use_host_rules(std::make_unique<vm::fs::HostFs>());
  // What the machine itself echoes (^C) goes with the messages unless standard output is the
  // terminal: data on standard output never mixes with it.
  io.set_console_output(std::make_unique<vm::HostConsoleOutput>(::isatty(1) ? 1 : 2));
  // The keyboard is the terminal, never the data on standard input: polled for Ctrl-Break it
  // would take the first bytes of a file piped in. Without a terminal there are no keys.
  if (!::isatty(0)) io.set_keys(std::make_unique<vm::ScriptKeys>());
  kez_host::bind_standard_handles(machine);
  kez_host::run_host_programs(machine);
  machine.install_program(quiet ? kez_quiet_host_program : kez_host_program, "KEZ.COM");
  // Under host rules every name reaches the host's files; the program itself comes from the
  // system drive.
  machine.set_program_file_reader(
      [](vm::Machine& m, std::string_view path) { return m.read_system_drive_file(path); });

  running_machine = &machine;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  const vm::RunResult result = machine.run("Z:\\KEZ.COM", line.tail);
  running_machine = nullptr;
  if (result.error != dos::Error::none) {
    std::cerr << "kez: the virtual machine could not start kez (DOS error "
              << unsigned(result.error) << ")\n";
    return 255;
  }
  return result.code;
}
