// Reading a simulated PC from a machine file: the text that lspci prints
// with -x, -xxx, -xxxx or -vxxx, or the program's own dump file.
#ifndef FERRO_PLATFORM_SIM_MACHINE_FILE_H
#define FERRO_PLATFORM_SIM_MACHINE_FILE_H

#include <string>
#include <string_view>

#include "platform/sim/chipset.h"

namespace ferro::sim {

struct MachineFileError {
  unsigned line = 0;  // 1-based; 0 when the file as a whole is at fault
  std::string message;
};

// Parses the text of a machine file. Returns false and fills error on the
// first line that is neither of the accepted forms, or on the header line of
// a dump-file block that does not give all 256 bytes.
bool ParseMachineText(std::string_view text, MachineFunctions& functions, MachineFileError& error);

}  // namespace ferro::sim

#endif
