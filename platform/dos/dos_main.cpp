// FERRO.EXE: the program on MS-DOS.

#include "driver/driver.h"
#include "platform/dos/dos_platform.h"

namespace {

// Static objects: the startup runs their constructors before main.
ferro::dos::DosPorts g_ports;
ferro::dos::DosConsole g_console;
ferro::dos::DosHeap g_heap;
ferro::dos::DosSystem g_system;
ferro::dos::DosExtendedConfig g_extended;
ferro::dos::DosBiosArea g_bios;

}  // namespace

extern "C" int ferro_dos_main() {
  ferro::Platform platform{g_ports, g_console, g_heap, g_system};
  platform.extended = &g_extended;
  platform.bios = &g_bios;
  g_system.Exit(ferro::RunProgram(platform));
}
