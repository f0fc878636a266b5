// A virtual machine for launcher tests: the system drive as vdos has it (COMMAND.COM, TKT, the
// launcher registered), the test programs of test_programs.h, drive C: on a temporary folder and
// the console captured. Images are made by the image builder and written to drive C:.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/vm/kernel/host_console.h"
#include "dos/vm/kernel/io.h"
#include "dos/vm/machine.h"
#include "dos_lines.h"
#include "files/test_files.h"
#include "selfbatch/image/image_builder.h"
#include "system_programs.h"
#include "test_programs.h"
#include "vm/folder_drive.h"

namespace selfbatch_test {

inline vm::Settings settings_for(vm::DosVersion version, bool windows = false) {
  vm::Settings s;
  s.dos_version = version;
  s.windows_enhanced = windows;
  return s;
}

class SelfbatchMachine {
 public:
  explicit SelfbatchMachine(vm::Settings settings = {}) : machine(std::move(settings)) {
    machine.set_diagnostic_sink([this](std::string_view s) { diagnostics += s; });
    vdos::install_system_programs(machine);
    install_test_programs(machine);
    output = &test_vm::folder_as_drive_c(machine, folder.path(), std::nullopt);
    vm::dos_io(machine).set_keys(std::make_unique<vm::ScriptKeys>());
  }

  // QX, TKT and the embedded test program PROBE, in the program table after the keywords.
  std::vector<selfbatch::image::EmbeddedProgram> programs() const {
    return {{"QX", *machine.system_file("QX.COM")},
            {"TKT", *machine.system_file("TKT.COM")},
            {"PROBE", probe_image()}};
  }

  // Builds an image of script and writes it to C:\name.
  void write_image(const std::string& name, std::string_view script,
                   selfbatch::image::BuildOptions options = {}) {
    options.exe_header = !name.ends_with(".COM");
    auto image = selfbatch::image::build_image(script, programs(), options);
    if (!image.ok()) throw std::runtime_error(image.error);
    folder.write(name, std::string(image.bytes.begin(), image.bytes.end()));
  }

  // The primary interpreter runs one command line, as vdos -c does.
  std::string run_line(std::string_view line) {
    output->text.clear();
    last = machine.run_primary("Z:\\COMMAND.COM", " /C " + std::string(line));
    return output->text;
  }

  // A program as a child of the machine's stand-in root (no interpreter around it).
  std::string run_program(std::string_view path, std::string_view tail = {}) {
    output->text.clear();
    last = machine.run(path, tail);
    return output->text;
  }

  test_files::TempFolder folder{"selfbatch"};
  vm::Machine machine;
  vm::CapturedOutput* output = nullptr;
  vm::RunResult last;
  std::string diagnostics;
};

}  // namespace selfbatch_test
