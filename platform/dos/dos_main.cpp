// FERRO.EXE: the program on MS-DOS.

#include "driver/driver.h"
#include "pci/device_table.h"
#include "platform/dos/dos_platform.h"

namespace {

// Static objects: the startup runs their constructors before main.
ferro::dos::DosPorts g_ports;
ferro::dos::DosConsole g_console;
ferro::dos::DosHeap g_heap;
ferro::dos::DosSystem g_system;

}  // namespace

// The sizes the linker script checks the heap against.
extern "C" __attribute__((used)) void ferro_dos_layout_symbols() {
  asm(".globl __record_size\n\t.set __record_size, %c0\n\t"
      ".globl __record_slots\n\t.set __record_slots, %c1"
      :
      : "i"(sizeof(ferro::DeviceRecord)), "i"(ferro::kTableSlots));
}

extern "C" int ferro_dos_main() {
  ferro::Platform platform{g_ports, g_console, g_heap, g_system};
  g_system.Exit(ferro::RunProgram(platform));
}
