// QX, the batch utility: one command per run out of a table of 133, its result handed back as
// exit code, printed text and an environment variable of the running command interpreter.
#pragma once
#include "dos/api/program.h"
#include "qx/context.h"

#if !defined(DOS_REAL_MODE)
extern const dos::ProgramInfo qx_program;
#endif
