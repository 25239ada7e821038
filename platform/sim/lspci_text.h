// A simulated PC's functions as lspci -xxx text (ferrolist-sim --lspci).
#ifndef FERRO_PLATFORM_SIM_LSPCI_TEXT_H
#define FERRO_PLATFORM_SIM_LSPCI_TEXT_H

#include <string>

#include "platform/sim/chipset.h"
#include "platform/sim/extended_window.h"

namespace ferro::sim {

// The functions as lspci -xxx text, in bus, device, function order: a header
// line "BB:DD.F" with the class, IDs and revision as lspci -n shows them, the
// 16 rows 00: to f0: in lower-case hex (for a function in extended, the 256
// rows 00: to ff0:, as lspci -xxxx writes them), and an empty line.
std::string LspciText(const MachineFunctions& functions, const ExtendedFunctions& extended = {});

}  // namespace ferro::sim

#endif
