// Reading a simulated PC from a machine file: the text that lspci prints
// with -x, -xxx, -xxxx or -vxxx, or the program's own dump file.
#ifndef FERRO_PLATFORM_SIM_MACHINE_FILE_H
#define FERRO_PLATFORM_SIM_MACHINE_FILE_H

#include <string>
#include <string_view>

#include "platform/sim/chipset.h"
#include "platform/sim/extended_window.h"

namespace ferro::sim {

struct MachineFileError {
  unsigned line = 0;  // 1-based; 0 when the file as a whole is at fault
  std::string message;
};

// Parses the text of a machine file. Returns false and fills error on the
// first line that is neither of the accepted forms, or on the header line of
// a dump-file block that does not give all 256 bytes (or gives some of its
// extended bytes but not all). The functions with extended rows (lspci's
// 100: to ff0:, the dump's items at 100 to FFF) go into extended as well.
bool ParseMachineText(std::string_view text, MachineFunctions& functions, ExtendedFunctions& extended,
                      MachineFileError& error);
// The same, the extended rows checked and left out.
bool ParseMachineText(std::string_view text, MachineFunctions& functions, MachineFileError& error);

}  // namespace ferro::sim

#endif
