// A virtual machine with the interpreter installed as COMMAND.COM, drive C: on a temporary
// folder, captured console output and scripted keys.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/shell/shell.h"
#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "files/test_files.h"
#include "vm/folder_drive.h"

namespace shell_test {

// Drive C: of a test machine: the shared temporary folder.
using TempFolder = test_files::TempFolder;

inline vm::Settings settings_for(vm::DosVersion version) {
  vm::Settings s;
  s.dos_version = version;
  return s;
}

class ShellMachine {
 public:
  explicit ShellMachine(vm::DosVersion version = {5, 0}) : machine(settings_for(version)) {
    machine.set_diagnostic_sink([this](std::string_view s) { diagnostics += s; });
    machine.install_program(command_com_program, "COMMAND.COM");
    output = &test_vm::folder_as_drive_c(machine, folder.path(), std::nullopt);
    auto k = std::make_unique<vm::ScriptKeys>();
    keys = k.get();
    vm::dos_io(machine).set_keys(std::move(k));
  }

  // Runs COMMAND.COM with the tail (e.g. " /C GO.BAT A B") and answers what it printed.
  std::string run(std::string_view tail) {
    output->text.clear();
    last = machine.run("Z:\\COMMAND.COM", tail);
    return output->text;
  }

  // Writes text as C:\GO.BAT and runs it with the arguments (e.g. " A B").
  std::string run_batch(std::string_view text, std::string_view args = "") {
    folder.write("GO.BAT", std::string(text));
    return run(" /C GO.BAT" + std::string(args));
  }

  // Runs COMMAND.COM as the machine's primary interpreter.
  std::string run_primary(std::string_view tail) {
    output->text.clear();
    last = machine.run_primary("Z:\\COMMAND.COM", tail);
    return output->text;
  }

  // Runs another program (a test program that starts COMMAND.COM itself).
  std::string run_program(std::string_view path, std::string_view tail) {
    output->text.clear();
    last = machine.run(path, tail);
    return output->text;
  }

  TempFolder folder;
  vm::Machine machine;
  vm::CapturedOutput* output = nullptr;
  vm::ScriptKeys* keys = nullptr;
  vm::RunResult last;
  std::string diagnostics;
};

}  // namespace shell_test
