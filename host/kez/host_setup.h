// What the host command kez prepares before the converter runs on the virtual machine: the
// standard handles bound to the host's own, the command line, and the time zone.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "dos/vm/machine.h"

namespace kez_host {

// Binds DOS handles 0, 1 and 2 of the machine's root process to the host's descriptors: a
// terminal stays the console device, a file or pipe becomes a file, so kez sees redirection as
// it would under DOS and its messages reach the host's standard error.
void bind_standard_handles(vm::Machine& machine);

// Lets the machine's exec start host programs (the shell escape names the host's shell): an
// executable host file runs as a host process with the terminal in the mode it had when kez
// started, and its exit code comes back as the child's return code.
void run_host_programs(vm::Machine& machine);

// The DOS command tail for the arguments (blank-separated); when it is longer than a tail
// holds, CMDLINE carries the whole line (program name first) and the tail is cut.
struct CommandLine {
  std::string tail;
  std::optional<std::string> cmdline;
};
CommandLine command_line(const std::vector<std::string>& arguments);

// The arguments with every file name (those before the first that begins with "-") that holds
// "*" or "?" replaced by the host names it matches, in order, directories left out; a leading
// "*" or "?" does not match a leading dot. A pattern that matches nothing stays as typed, so
// kez reports it.
std::vector<std::string> expand_wildcards(const std::vector<std::string>& arguments);

// The tz file lines of a zone of the host's time-zone database (empty zone: the host's local
// time), one line per period of constant offset from 1980 to 2099, in the tz file's form.
std::string zone_tz_lines(const std::string& zone);

// Whether a TZ value names a zone of the host's database rather than the DOS form (which
// always carries the hours as digits, or is a bare three-letter name such as GMT).
bool names_host_zone(const std::string& tz);

}  // namespace kez_host
