// A virtual machine with the system drive as vdos has it (QX.COM, QX.HLP, COMMAND.COM, the
// selfbatch launcher), drive C: on a temporary folder and the console captured: QX runs there
// as a process, on its own, from batch files and embedded in selfbatch images.
#pragma once
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "files/test_files.h"
#include "qx/help_file.h"
#include "qx/qx.h"
#include "selfbatch/image/image_builder.h"
#include "system_programs.h"
#include "vm/folder_drive.h"

namespace qx_test {

struct Run {
  std::string out;
  int code = -1;
  bool operator==(const Run&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Run& r) {
  return os << "{\"" << r.out << "\", " << r.code << "}";
}

inline vm::Settings settings_for(vm::DosVersion version, std::vector<std::string> env) {
  vm::Settings s;
  s.dos_version = version;
  if (!env.empty()) s.environment = std::move(env);
  return s;
}

class QxMachine {
 public:
  explicit QxMachine(vm::DosVersion version = {5, 0}, std::vector<std::string> env = {})
      : QxMachine(settings_for(version, std::move(env))) {}
  // A machine of other settings (machine class, video mode, ...).
  static std::unique_ptr<QxMachine> with(vm::Settings settings) {
    return std::make_unique<QxMachine>(std::move(settings));
  }

  explicit QxMachine(vm::Settings settings) : machine(std::move(settings)) {
    machine.set_diagnostic_sink([this](std::string_view s) { diagnostics += s; });
    vdos::install_system_programs(machine);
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

  // A selfbatch image on C: whose script is the lines, with QX and TKT embedded.
  void write_image(const std::string& name, const std::vector<std::string>& lines) {
    std::string script;
    for (const auto& l : lines) script += l + "\r\n";
    const std::vector<selfbatch::image::EmbeddedProgram> programs = {
        {"QX", *machine.system_file("QX.COM")}, {"TKT", *machine.system_file("TKT.COM")}};
    auto image = selfbatch::image::build_image(script, programs, {});
    folder.write(name, std::string(image.bytes.begin(), image.bytes.end()));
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
