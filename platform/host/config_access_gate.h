// Whether the port accesses stand inside a configuration access, where a
// break must not end the run; used by the ports of Linux and of the
// simulated PC.
#ifndef FERRO_PLATFORM_HOST_CONFIG_ACCESS_GATE_H
#define FERRO_PLATFORM_HOST_CONFIG_ACCESS_GATE_H

#include <cstdint>

#include "pci/pci_registers.h"

namespace ferro::host {

// Inside an access: from the masking of interrupts to their enabling again,
// and under mechanism 2 while the configuration window is open (a nonzero
// key in 0CF8h, until 00h is written there). A break that comes inside an
// access is acted on as soon as the access is over.
class ConfigAccessGate {
 public:
  void InterruptsMasked(bool masked) { masked_ = masked; }
  void Wrote8(uint16_t port, uint8_t value) {
    if (port == kConfigKeyPort) windowOpen_ = value != 0;
  }
  bool Inside() const { return masked_ || windowOpen_; }

 private:
  bool masked_ = false;
  bool windowOpen_ = false;
};

}  // namespace ferro::host

#endif
