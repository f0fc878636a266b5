// The machine's command interpreter, COMMAND.COM on the system drive.
#pragma once
#include "dos/api/program.h"

extern const dos::ProgramInfo command_com_program;
