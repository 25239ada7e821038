// The ports of the Linux build: the kernel grants exactly the ports the
// program uses (ioperm, so it must run as root), and the port instructions
// run as they stand.
//
// A Linux process cannot mask interrupts (cli would fault), so the masking
// around each configuration access is left out here, and a port sequence is
// not atomic against the kernel's own configuration accesses. The main
// wraps these ports in BreakGatedPorts, so that a Ctrl-Break is still acted
// on only outside an access and a run never ends with the mechanism-2
// configuration window open.
#ifndef FERRO_PLATFORM_LINUX_LINUX_PORTS_H
#define FERRO_PLATFORM_LINUX_LINUX_PORTS_H

#include <errno.h>
#include <sys/io.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pci/pci_registers.h"
#include "platform/platform.h"
#include "platform/x86_ports.h"

namespace ferro::linux_host {

struct PortRange {
  unsigned long first;
  unsigned long count;
};
// 0CF8h-0CFFh: mechanism 1's address and data, mechanism 2's key and
// forward register; and mechanism 2's window.
inline constexpr PortRange kPorts[] = {{kConfigAddressPort, kConfigDataPort + 4 - kConfigAddressPort},
                                       {kConfigWindowBase, kConfigWindowSize}};

// The real ports. Masking interrupts is not possible from a Linux process:
// those two calls do nothing (BreakGatedPorts still marks the access).
class LinuxPorts final : public x86::PortInstructions {
 public:
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
};

// True when the process holds the capability that port access needs
// (CAP_SYS_RAWIO, bit 17 of the effective set): a refusal is then the
// kernel's own (lockdown, as under Secure Boot), not a want of rights.
inline bool HoldsRawIo() {
  struct {
    uint32_t version, pid;
  } header{0x20080522, 0};  // _LINUX_CAPABILITY_VERSION_3
  struct {
    uint32_t effective, permitted, inheritable;
  } sets[2] = {};
  constexpr uint32_t kRawIo = 1u << 17;
  return syscall(SYS_capget, &header, sets) == 0 && (sets[0].effective & kRawIo) != 0;
}

// Asks the kernel for the configuration ports; on refusal says why and what
// to do, and ends before any output of the program's own.
inline void RequestPortAccess() {
  for (const PortRange& range : kPorts) {
    if (ioperm(range.first, range.count, 1) == 0) continue;
    const int error = errno;
    if (error == EPERM && HoldsRawIo()) {
      std::fprintf(stderr,
                   "ferrolist: the kernel refuses I/O port access even to root (kernel lockdown, as under Secure "
                   "Boot): run it without --ports, to read configuration space through the kernel\n");
    } else if (error == EPERM) {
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
    std::exit(kExitSetupFailed);
  }
}

}  // namespace ferro::linux_host

#endif
