// Built like the program code (no RTTI), since the classes derive from the program's own.
#include "host_program.h"

#include "kez/frontend/driver.h"

namespace {

template <bool Quiet>
struct HostKez : kez::Kez {
  HostKez() : Kez(kez::Conventions{true, Quiet}) {}
};
using LoudHostKez = HostKez<false>;
using QuietHostKez = HostKez<true>;

}  // namespace

DOS_PROGRAM(LoudHostKez, kez_host_program)
DOS_PROGRAM(QuietHostKez, kez_quiet_host_program)
