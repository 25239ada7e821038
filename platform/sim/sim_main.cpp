// ferrolist-sim: the program on a simulated PC.
//
//   ferrolist-sim [--machine FILE] [--mechanism 1|2|none] [--records N]
//                 [--keys TEXT] [--console] [--stats FILE] [--port-log FILE]
//                 [--bios FILE] [--lspci] [--help] [--version]
//                 [--] [PROGRAM ARGUMENTS]
//
// The options (sim_options.h) and the files that make the PC (sim_inputs.h)
// are read first; then the simulated PC is put together and the program
// runs on it.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "platform/host/break_gated_ports.h"
#include "platform/host/break_signals.h"
#include "platform/host/fd_writer.h"
#include "platform/host/host_heap.h"
#include "platform/host/image_bios_area.h"
#include "platform/host/terminal_keys.h"
#include "platform/sim/lspci_text.h"
#include "platform/sim/sim_inputs.h"
#include "platform/sim/sim_options.h"
#include "platform/sim/sim_output_file.h"
#include "platform/sim/sim_platform.h"

namespace {

using ferro::sim::Machine;

// A break before the program runs (while the machine file was read, or
// during --lspci) ends the process as it ends the run: 255 for Ctrl-Break,
// the signal's own end for another one.
void EndOnBreakBeforeTheRun() {
  if (!ferro::host::g_breakRequested) return;
  const int signal = ferro::host::g_endSignal;
  if (signal == 0) std::_Exit(ferro::kExitCtrlBreak);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

// --lspci: the machine as lspci -xxx text on standard output. The write
// waits for a slow reader only until a break.
int WriteLspci(const Machine& machine) {
  const std::string text = ferro::sim::LspciText(machine.functions, machine.extended);
  ferro::host::FdWriter out(1);
  if (out.Write(text.data(), text.size()) && out.Flush()) return 0;
  EndOnBreakBeforeTheRun();
  std::fprintf(stderr, "ferrolist-sim: cannot write to standard output: %s\n", std::strerror(out.error()));
  return ferro::kExitSetupFailed;
}

// Descriptors 0 to 2 that are closed at start get /dev/null, so that no file
// the simulator opens (the port log, the stats, the machine file) takes the
// place of standard input, output or error.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::_Exit(ferro::kExitSetupFailed);  // nothing sound to run on
  }
}

}  // namespace

int main(int argc, char** argv) {
  ferro::host::InstallBreakHandler();
  KeepStandardDescriptors();
  const ferro::sim::SimOptions options = ferro::sim::ParseSimOptions(argc, argv);
  Machine machine = ferro::sim::LoadMachine(options.machine);
  if (options.lspci) {
    EndOnBreakBeforeTheRun();
    const int status = WriteLspci(machine);
    EndOnBreakBeforeTheRun();
    return status;
  }
  ferro::host::ImageBiosArea bios;
  if (!options.bios.empty()) bios = ferro::host::ImageBiosArea(ferro::sim::LoadBiosArea(options.bios));

  const ferro::sim::SimOutputFile portLog = ferro::sim::OpenOutputFile(options.portLog, "port log");
  const ferro::sim::SimOutputFile stats = ferro::sim::OpenOutputFile(options.stats, "stats");

  const bool screen = options.console || ::isatty(1) == 1;
  ferro::sim::Counts counts;
  ferro::sim::SimSystem system(ferro::host::CommandWords(argc, argv, options.firstProgramArgument), screen, counts,
                               stats, portLog);
  std::unique_ptr<ferro::host::KeySource> keys;
  if (options.haveKeys) {
    keys = std::make_unique<ferro::sim::ScriptKeys>(options.keys, system);
  } else {
    keys = std::make_unique<ferro::host::TerminalKeys>();
  }
  ferro::sim::SimConsole console(system, *keys, screen, counts);
  ferro::host::HostHeap heap(system, options.records, &counts.records);
  ferro::sim::SimPorts chipsetPorts(ferro::sim::Chipset(options.mechanism, std::move(machine.functions)), counts,
                                    portLog.file);
  ferro::host::BreakGatedPorts ports(chipsetPorts, system);
  ferro::sim::SimExtendedWindow window(std::move(machine.extended), counts.extendedReads);
  ferro::Platform platform{ports, console, heap, system};
  platform.extended = &window;
  platform.bios = &bios;
  system.CheckBreak();  // a break while the machine was read ends the run here, with its stats
  system.Exit(ferro::RunProgram(platform));
}
