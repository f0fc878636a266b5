// The options of vdos for the machine's input and output: drives on host folders (read-only
// too, with a label or a quota), injected faults, the DOS version, the switch character and a
// script of keys.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/vm/fs/drive_fs.h"
#include "dos/vm/machine.h"

namespace vdos {

struct DriveOption {
  char letter;
  vm::fs::MountOptions mount;
};

struct IoOptions {
  std::vector<DriveOption> drives;  // C: is the current folder unless one names C:
  std::optional<std::string> keys;  // a key script instead of the terminal
};

// Takes the option at argv[i] (and its value) if it is one of these; i moves past what was
// used. Returns false when argv[i] is not an input/output option; error is set when it is one
// but malformed.
bool parse_io_option(int argc, char** argv, int& i, vm::Settings& settings, IoOptions& io,
                     std::string& error);

// Mounts the drives (and C: on the current folder), selects C:, installs the key script.
bool apply_io_options(vm::Machine& machine, const IoOptions& io, std::string& error);

extern const char* const io_usage;

}  // namespace vdos
