// The program's entry and the strict order of its phases.
#ifndef FERRO_DRIVER_DRIVER_H
#define FERRO_DRIVER_DRIVER_H

#include "platform/platform.h"
#include "run/program.h"
#include "text/far_text.h"

namespace ferro {

// True when standard output was not the console at start; the output channel
// is then re-bound to standard output.
bool DetectOutputRedirection(Program& program);

// Installs the allocation-failure policy: a heap request that cannot be met
// yields null.
void AllocFailureReturnsNull(Heap& heap);

// The program's version as its banner gives it ("3.00.03" and a beta sign
// in code page 437), for the host builds' --version.
FarText ProgramVersion();

// Runs the program once, start to end; returns kExitNormal. Early
// ends go through System::Exit.
int RunProgram(Platform& platform);

}  // namespace ferro

#endif
