// FERROPCI.EXE: FERRO.EXE with the simulated chipset of the bundled machine
// in place of the real ports, so that DOSBox, which emulates no PCI bus,
// runs every phase: the vendor list search in the file and in the
// executable, the listing with its pager, the dump file through DOS.

#include "driver/driver.h"
#include "platform/dos/dos_platform.h"
#include "simulated_machine.h"

namespace {

ferro::dostest::SimulatedPorts g_ports(ferro::dostest::kSimulatedFunctions, ferro::dostest::kSimulatedFunctionCount);
ferro::dos::DosConsole g_console;
ferro::dos::DosHeap g_heap;
ferro::dos::DosSystem g_system;

}  // namespace

extern "C" int ferro_dos_main() {
  ferro::Platform platform{g_ports, g_console, g_heap, g_system};
  g_system.Exit(ferro::RunProgram(platform));
}
