// The options of vdos for the machine and its input and output: drives on host folders
// (read-only too, with a label or a quota), injected faults, the DOS version, the switch
// character, the machine class with its model and video mode, a virtual clock, a script of keys
// and the primary interpreter's environment size.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/kernel/clock.h"
#include "dos/vm/machine.h"

namespace vdos {

struct DriveOption {
  char letter;
  vm::fs::MountOptions mount;
};

struct IoOptions {
  std::vector<DriveOption> drives;    // C: is the current folder unless one names C:
  std::optional<std::string> keys;    // a key script (escapes included) instead of the terminal
  std::optional<vm::DateTime> clock;  // a virtual clock starting there instead of the host's
  std::optional<uint16_t> env_size;   // the primary interpreter's environment, in bytes
  bool model_given = false;
};

// Takes the option at argv[i] (and its value) if it is one of these; i moves past what was
// used. Returns false when argv[i] is not an input/output option; error is set when it is one
// but malformed.
bool parse_io_option(int argc, char** argv, int& i, vm::Settings& settings, IoOptions& io,
                     std::string& error);

// Checks what only the whole command line can tell (a model of another class).
bool check_io_options(const vm::Settings& settings, const IoOptions& io, std::string& error);

// Mounts the drives (and C: on the current folder), selects C:, installs the clock and the key
// script.
bool apply_io_options(vm::Machine& machine, const IoOptions& io, std::string& error);

// The switches the primary interpreter starts with (" /E:n"), or nothing.
std::string primary_shell_switches(const IoOptions& io);

extern const char* const io_usage;
// What programs observe of the machine, for the end of the usage text.
extern const char* const machine_notes;

}  // namespace vdos
