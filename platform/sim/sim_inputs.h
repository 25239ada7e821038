// The files that make the simulated PC: the machine file (--machine), read
// whole and parsed, and the BIOS image (--bios). A file that cannot be
// taken ends the process with its message and status 2 before the program
// starts.
#ifndef FERRO_PLATFORM_SIM_SIM_INPUTS_H
#define FERRO_PLATFORM_SIM_SIM_INPUTS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sim/chipset.h"
#include "platform/sim/extended_window.h"

namespace ferro::sim {

// The machine, or none when a break came while it was read: the run then
// ends as the break says, once its stats can be written. A machine that
// does not fit in the memory the process may have is refused like a file
// too large.
struct Machine {
  MachineFunctions functions;
  ExtendedFunctions extended;  // the functions with extended space
};

Machine LoadMachine(const std::string& path);

// The BIOS area F0000h-FFFFFh from a 64 KB image of it or a 1 MB image of
// low memory. Only a regular file of one of those sizes is read.
std::vector<uint8_t> LoadBiosArea(const std::string& path);

}  // namespace ferro::sim

#endif
