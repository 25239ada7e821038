// ferrolist: the program on real PC hardware under Linux. Port access is
// granted by the kernel through ioperm, for exactly the ports the program
// uses, so it must run as root.
//
// A Linux process cannot mask interrupts (cli would fault), so the masking
// around each configuration access is left out here, and a port sequence is
// not atomic against the kernel's own configuration accesses. A Ctrl-Break
// is still acted on only outside an access, so that a run never ends with
// the mechanism-2 configuration window open.

#include <errno.h>
#include <sys/io.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "platform/posix/host.h"
#include "platform/posix/host_heap.h"
#include "platform/x86_ports.h"

namespace {

struct PortRange {
  unsigned long first;
  unsigned long count;
};
constexpr PortRange kPorts[] = {{0x0CF8, 8}, {0xC000, 0x1000}};

class LinuxPorts : public ferro::PortIo {
 public:
  explicit LinuxPorts(ferro::host::HostSystem& system) : system_(system) {}
  uint8_t In8(uint16_t port) override {
    system_.CheckBreakOutside(gate_);
    return ferro::x86::In8(port);
  }
  uint32_t In32(uint16_t port) override {
    system_.CheckBreakOutside(gate_);
    return ferro::x86::In32(port);
  }
  void Out8(uint16_t port, uint8_t value) override {
    system_.CheckBreakOutside(gate_);
    ferro::x86::Out8(port, value);
    gate_.Wrote8(port, value);
    system_.CheckBreakOutside(gate_);
  }
  void Out32(uint16_t port, uint32_t value) override {
    system_.CheckBreakOutside(gate_);
    ferro::x86::Out32(port, value);
  }
  // Not possible from a Linux process; only the access is marked.
  void DisableInterrupts() override {
    system_.CheckBreakOutside(gate_);
    gate_.InterruptsMasked(true);
  }
  void EnableInterrupts() override {
    gate_.InterruptsMasked(false);
    system_.CheckBreakOutside(gate_);
  }
  void Pause() override { ferro::x86::Pause(); }

 private:
  ferro::host::HostSystem& system_;
  ferro::host::ConfigAccessGate gate_;
};

// Asks the kernel for the configuration ports; on refusal says why and what
// to do, and ends before any output of the program's own.
void RequestPortAccess() {
  for (const PortRange& range : kPorts) {
    if (ioperm(range.first, range.count, 1) == 0) continue;
    const int error = errno;
    if (error == EPERM) {
      std::fprintf(stderr,
                   "ferrolist: no permission for I/O ports %04lXh-%04lXh: run it as root (sudo ferrolist), "
                   "or use ferrolist-sim to replay a machine\n",
                   range.first, range.first + range.count - 1);
    } else if (error == ENOSYS) {
      std::fprintf(stderr,
                   "ferrolist: this kernel does not grant I/O port access (ioperm: %s); run it on a Linux "
                   "kernel with port access, on real hardware or in a full virtual machine, or use ferrolist-sim\n",
                   std::strerror(error));
    } else {
      std::fprintf(stderr, "ferrolist: cannot get access to I/O ports %04lXh-%04lXh: %s\n", range.first,
                   range.first + range.count - 1, std::strerror(error));
    }
    std::exit(ferro::kExitUsage);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RequestPortAccess();
  ferro::host::InstallBreakHandler();
  const bool terminal = ::isatty(1) == 1;
  ferro::host::HostSystem system("ferrolist", ferro::host::CommandWords(argc, argv, 1), terminal);
  ferro::host::TerminalKeys keys;
  ferro::host::HostConsole console(system, keys, terminal);
  ferro::host::HostHeap heap(system);
  LinuxPorts ports(system);
  ferro::Platform platform{ports, console, heap, system};
  system.Exit(ferro::RunProgram(platform));
}
