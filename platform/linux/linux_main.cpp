// ferrolist: the program on real PC hardware under Linux: the host's
// terminal, standard output, files and heap, and configuration space
// through the kernel's files (kernel_config_ports.h), or with --ports
// through the real ports (linux_ports.h); extended configuration space
// always from the kernel's files (sysfs_extended_config.h).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "platform/host/break_gated_ports.h"
#include "platform/host/break_signals.h"
#include "platform/host/host_console.h"
#include "platform/host/host_heap.h"
#include "platform/host/host_system.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/version_line.h"
#include "platform/linux/kernel_config_ports.h"
#include "platform/linux/linux_bios_area.h"
#include "platform/linux/linux_options.h"
#include "platform/linux/linux_ports.h"
#include "platform/linux/sysfs_extended_config.h"

namespace {

// The host system that, at every end of the run, says on standard error
// what the kernel's files did not give.
class LinuxSystem final : public ferro::host::HostSystem {
 public:
  using HostSystem::HostSystem;
  void ReportAtEnd(const ferro::linux_host::KernelConfigPorts* ports,
                   const ferro::linux_host::SysfsExtendedConfig* extended) {
    kernelPorts_ = ports;
    extended_ = extended;
  }

 protected:
  void AtEnd(int status) override {
    (void)status;
    if (kernelPorts_ != nullptr) std::fputs(kernelPorts_->Notes().c_str(), stderr);
    if (extended_ != nullptr) std::fputs(extended_->Notes().c_str(), stderr);
  }

 private:
  const ferro::linux_host::KernelConfigPorts* kernelPorts_ = nullptr;
  const ferro::linux_host::SysfsExtendedConfig* extended_ = nullptr;
};

// The kernel path needs the kernel's files; without them the run ends
// before any output of the program's own.
void RequireKernelFiles() {
  std::string why;
  if (ferro::linux_host::KernelFilesPresent(ferro::linux_host::kKernelDevicesFolder, why)) return;
  std::fprintf(stderr,
               "ferrolist: the kernel's PCI configuration files are missing (%s: %s): mount sysfs on /sys, "
               "or use ferrolist --ports for the raw I/O ports\n",
               ferro::linux_host::kKernelDevicesFolder, why.c_str());
  std::exit(ferro::kExitSetupFailed);
}

}  // namespace

int main(int argc, char** argv) {
  ferro::host::InstallBreakHandler();
  const ferro::linux_host::LinuxOptions options = ferro::linux_host::ParseLinuxOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "ferrolist: %s\n%s", options.error.c_str(), ferro::linux_host::kLinuxUsage);
    return ferro::kExitSetupFailed;
  }
  if (options.help || options.version) {
    const std::string text = options.help ? std::string(ferro::linux_host::kLinuxUsage) + ferro::linux_host::kLinuxHelp
                                          : ferro::host::VersionLine("ferrolist");
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
               ? ferro::kExitNormal
               : ferro::kExitSetupFailed;
  }
  if (options.rawPorts) {
    ferro::linux_host::RequestPortAccess();
  } else {
    RequireKernelFiles();
  }
  const bool terminal = ::isatty(1) == 1;
  LinuxSystem system("ferrolist", ferro::host::CommandWords(argc, argv, options.firstProgramArgument), terminal);
  ferro::host::TerminalKeys keys;
  ferro::host::HostConsole console(system, keys, terminal);
  ferro::host::HostHeap heap(system);
  ferro::linux_host::LinuxPorts rawPorts;
  ferro::linux_host::KernelConfigPorts kernelPorts;
  ferro::PortIo& hardware = options.rawPorts ? static_cast<ferro::PortIo&>(rawPorts) : kernelPorts;
  ferro::host::BreakGatedPorts ports(hardware, system);
  ferro::linux_host::SysfsExtendedConfig extended;
  system.ReportAtEnd(options.rawPorts ? nullptr : &kernelPorts, &extended);
  ferro::linux_host::MemoryDeviceBiosArea bios;
  ferro::Platform platform{ports, console, heap, system};
  platform.extended = &extended;
  if (!options.rawPorts) platform.reach = &kernelPorts;
  platform.bios = &bios;
  system.Exit(ferro::RunProgram(platform));
}
