#include "system_programs.h"

#include <span>

#include "dos/attrib/attrib.h"
#include "dos/shell/shell.h"
#include "kez/frontend/driver.h"
#include "qx/help_file.h"
#include "qx/qx.h"
#include "selfbatch/launcher/launcher.h"
#include "tkt/tkt.h"

namespace vdos {

namespace {

struct SystemProgram {
  const dos::ProgramInfo* info;
  const char* file_name;
  vm::ProgramFileOptions options;
};

// One line per program of the system drive, e.g.
//   {&tkt_program, "TKT.COM", {.embedded_header = true}},
// with the program's ProgramInfo declared extern above and its library linked into vdos.
std::span<const SystemProgram> system_programs() {
  static const SystemProgram programs[] = {
      {&tkt_program, "TKT.COM", {.embedded_header = true}},
      {&qx_program, "QX.COM", {.embedded_header = true}},
      {&kez_program, "KEZ.COM", {}},
      {&command_com_program, "COMMAND.COM", {}},
      {&attrib_program, "ATTRIB.EXE", {.format = vm::ProgramFileOptions::Format::exe_header}},
  };
  return programs;
}

}  // namespace

void install_system_programs(vm::Machine& machine) {
  for (const SystemProgram& p : system_programs()) {
    machine.install_program(*p.info, p.file_name, p.options);
  }
  const auto help = qx::help_file_bytes();
  machine.add_system_file(qx::help_file_name, std::vector<uint8_t>(help.begin(), help.end()));
  // Programs whose files are made elsewhere: a selfbatch image on any drive starts the launcher.
  machine.add_program(selfbatch_launcher_program);
}

}  // namespace vdos
