// ferrolist: the program on real PC hardware under Linux: the host's
// terminal, standard output, files and heap, and the real ports
// (linux_ports.h).

#include <unistd.h>

#include "driver/driver.h"
#include "platform/host/break_gated_ports.h"
#include "platform/host/break_signals.h"
#include "platform/host/host_console.h"
#include "platform/host/host_heap.h"
#include "platform/host/host_system.h"
#include "platform/host/terminal_keys.h"
#include "platform/linux/linux_ports.h"

int main(int argc, char** argv) {
  ferro::linux_host::RequestPortAccess();
  ferro::host::InstallBreakHandler();
  const bool terminal = ::isatty(1) == 1;
  ferro::host::HostSystem system("ferrolist", ferro::host::CommandWords(argc, argv, 1), terminal);
  ferro::host::TerminalKeys keys;
  ferro::host::HostConsole console(system, keys, terminal);
  ferro::host::HostHeap heap(system);
  ferro::linux_host::LinuxPorts hardware;
  ferro::host::BreakGatedPorts ports(hardware, system);
  ferro::Platform platform{ports, console, heap, system};
  system.Exit(ferro::RunProgram(platform));
}
