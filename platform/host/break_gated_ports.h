// Port accesses with the host's Ctrl-Break rule: a break (or an ending
// signal) is acted on only outside a configuration access, before an access
// begins and right after it ends. Wraps the ports of Linux and of the
// simulated PC alike.
#ifndef FERRO_PLATFORM_HOST_BREAK_GATED_PORTS_H
#define FERRO_PLATFORM_HOST_BREAK_GATED_PORTS_H

#include "platform/host/config_access_gate.h"
#include "platform/host/host_system.h"
#include "platform/platform.h"

namespace ferro::host {

class BreakGatedPorts final : public PortIo {
 public:
  BreakGatedPorts(PortIo& ports, HostSystem& system) : ports_(ports), system_(system) {}

  uint8_t In8(uint16_t port) override {
    system_.CheckBreakOutside(gate_);
    return ports_.In8(port);
  }
  uint32_t In32(uint16_t port) override {
    system_.CheckBreakOutside(gate_);
    return ports_.In32(port);
  }
  // A write of the mechanism-2 key opens or closes the window.
  void Out8(uint16_t port, uint8_t value) override {
    system_.CheckBreakOutside(gate_);
    ports_.Out8(port, value);
    gate_.Wrote8(port, value);
    system_.CheckBreakOutside(gate_);
  }
  void Out32(uint16_t port, uint32_t value) override {
    system_.CheckBreakOutside(gate_);
    ports_.Out32(port, value);
  }
  void DisableInterrupts() override {
    system_.CheckBreakOutside(gate_);
    gate_.InterruptsMasked(true);
    ports_.DisableInterrupts();
  }
  void EnableInterrupts() override {
    ports_.EnableInterrupts();
    gate_.InterruptsMasked(false);
    system_.CheckBreakOutside(gate_);
  }
  void Pause() override { ports_.Pause(); }

 private:
  PortIo& ports_;
  HostSystem& system_;
  ConfigAccessGate gate_;
};

}  // namespace ferro::host

#endif
