// The converter as the host command runs it: with a Linux command's conventions, quiet or not.
#pragma once
#include "dos/api/program.h"

extern const dos::ProgramInfo kez_host_program;
extern const dos::ProgramInfo kez_quiet_host_program;
