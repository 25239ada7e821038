// The simulated chipset: PCI configuration space behind mechanism 1, 2 or
// none, answering port accesses exactly as the simulated PC's contract says.
#ifndef FERRO_PLATFORM_SIM_CHIPSET_H
#define FERRO_PLATFORM_SIM_CHIPSET_H

#include <stdint.h>

#include <array>
#include <map>

#include "platform/host/mechanism_one.h"
#include "run/config_mechanism.h"

namespace ferro::sim {

struct FunctionAddress {
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  bool operator<(const FunctionAddress& other) const {
    if (bus != other.bus) return bus < other.bus;
    if (device != other.device) return device < other.device;
    return function < other.function;
  }
};

using ConfigBytes = std::array<uint8_t, 256>;
using MachineFunctions = std::map<FunctionAddress, ConfigBytes>;

class Chipset {
 public:
  Chipset(ConfigMechanism mechanism, MachineFunctions functions)
      : mechanism_(mechanism), functions_(std::move(functions)) {}

  uint8_t In8(uint16_t port);
  uint32_t In32(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  void Out32(uint16_t port, uint32_t value);

  // The dword of a function at offset (bits 7-2), all ones when absent.
  uint32_t ConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) const;

  // True for the 32-bit reads that read configuration data.
  bool IsConfigDataPort(uint16_t port) const;

 private:
  ConfigMechanism mechanism_;
  MachineFunctions functions_;
  host::MechanismOneAddress address_;  // mechanism 1
  uint8_t key_ = 0;                    // mechanism 2
  uint8_t forward_ = 0;                // mechanism 2
};

}  // namespace ferro::sim

#endif
