// A virtual machine with QX.COM, QX.HLP and COMMAND.COM on the system drive, drive C: on a
// temporary folder and the console captured: QX runs there as a process, on its own or from
// batch files.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/shell/shell.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "files/test_files.h"
#include "qx/help_file.h"
#include "qx/qx.h"
#include "vm/folder_drive.h"

namespace qx_test {

struct Run {
  std::string out;
  int code = -1;
};

inline vm::Settings settings_for(vm::DosVersion version, std::vector<std::string> env) {
  vm::Settings s;
  s.dos_version = version;
  if (!env.empty()) s.environment = std::move(env);
  return s;
}

class QxMachine {
 public:
  explicit QxMachine(vm::DosVersion version = {5, 0}, std::vector<std::string> env = {})
      : machine(settings_for(version, std::move(env))) {
    machine.set_diagnostic_sink([this](std::string_view s) { diagnostics += s; });
    machine.install_program(qx_program, "QX.COM", {.embedded_header = true});
    machine.install_program(command_com_program, "COMMAND.COM");
    const auto help = qx::help_file_bytes();
    machine.add_system_file(qx::help_file_name, std::vector<uint8_t>(help.begin(), help.end()));
    output = &test_vm::folder_as_drive_c(machine, folder.path(), std::nullopt);
    auto k = std::make_unique<vm::ScriptKeys>();
    keys = k.get();
    vm::dos_io(machine).set_keys(std::move(k));
  }

  // QX itself, as a child of the machine's root process, with the tail (e.g. " CALC 1+2").
  Run qx(std::string_view tail) { return program("Z:\\QX.COM", tail); }

  Run program(std::string_view path, std::string_view tail) {
    output->text.clear();
    vm::RunResult r = machine.run(path, tail);
    return Run{output->text, r.error == dos::Error::none ? r.code : -1};
  }

  // A batch file (CR LF added to each line) run by a secondary interpreter.
  Run batch(const std::vector<std::string>& lines) {
    write_batch("GO.BAT", lines);
    return program("Z:\\COMMAND.COM", " /C GO.BAT");
  }

  void write_batch(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    folder.write(name, text);
  }

  test_files::TempFolder folder{"qx"};
  vm::Machine machine;
  vm::CapturedOutput* output = nullptr;
  vm::ScriptKeys* keys = nullptr;
  std::string diagnostics;
};

// The error report as QX prints it: a bell, the prefix, the Shift-JIS message, CR LF.
inline std::string error_text(qx::Message m) {
  return "\a" + std::string(qx::error_prefix) + std::string(qx::message_text(m)) + "\r\n";
}

}  // namespace qx_test
