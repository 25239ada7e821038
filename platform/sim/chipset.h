// The simulated chipset: PCI configuration space behind mechanism 1, 2 or
// none, answering port accesses exactly as the simulated PC's contract says.
#ifndef FERRO_PLATFORM_SIM_CHIPSET_H
#define FERRO_PLATFORM_SIM_CHIPSET_H

#include <stdint.h>

#include <array>
#include <bitset>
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
  Chipset(ConfigMechanism mechanism, MachineFunctions functions);
  // A copy reads its own functions: the function read last is not taken
  // over. A move keeps it, since the moved map keeps its nodes.
  Chipset(const Chipset& other);
  Chipset& operator=(const Chipset& other);
  Chipset(Chipset&&) = default;
  Chipset& operator=(Chipset&&) = default;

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
  // Which functions exist, by bus, device and function, so that the probes
  // of absent ones need no search; and the function read last, which the
  // capture reads dword after dword.
  std::bitset<256 * 32 * 8> present_;
  mutable FunctionAddress lastAddress_{};
  mutable const ConfigBytes* last_ = nullptr;
  host::MechanismOneAddress address_;  // mechanism 1
  uint8_t key_ = 0;                    // mechanism 2
  uint8_t forward_ = 0;                // mechanism 2
};

}  // namespace ferro::sim

#endif
