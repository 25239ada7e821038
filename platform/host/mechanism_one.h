// The address register of configuration mechanism 1 as a chipset keeps it,
// for the ports that answer mechanism 1 from data instead of hardware: the
// simulated chipset (from a machine file) and the Linux build's kernel path
// (from the kernel's configuration files). One copy of the rule: which
// writes store the register, what its byte reads give, and which function
// and dword the data port reads.
#ifndef FERRO_PLATFORM_HOST_MECHANISM_ONE_H
#define FERRO_PLATFORM_HOST_MECHANISM_ONE_H

#include <stdint.h>

#include "pci/pci_registers.h"

namespace ferro::host {

// The function and dword that a read of the data port reaches.
struct ConfigTarget {
  uint8_t bus;
  uint8_t device;    // 0-31
  uint8_t function;  // 0-7
  uint8_t offset;    // a multiple of 4
};

class MechanismOneAddress {
 public:
  // A 32-bit write to 0CF8h stores the whole register; true when the write
  // was one.
  bool Write32(uint16_t port, uint32_t value) {
    if (port != kConfigAddressPort) return false;
    value_ = value;
    return true;
  }

  // True for the ports whose 8-bit reads give the register's bytes,
  // 0CF8h (the low byte) to 0CFBh.
  static bool IsRegisterByte(uint16_t port) { return port >= kConfigAddressPort && port <= kConfigAddressPort + 3; }
  // The byte of the register that an 8-bit read of port gives (call only
  // for IsRegisterByte ports).
  uint8_t RegisterByte(uint16_t port) const {
    return static_cast<uint8_t>(value_ >> (8 * (port - kConfigAddressPort)));
  }

  // What a 32-bit read of port reaches: true, with the target, for a read
  // of 0CFCh while the enable bit is set; false for every other read, which
  // answers all ones.
  bool DataTarget(uint16_t port, ConfigTarget& target) const {
    if (port != kConfigDataPort || (value_ & kConfigEnable) == 0) return false;
    target.bus = static_cast<uint8_t>(value_ >> 16);
    target.device = static_cast<uint8_t>((value_ >> 11) & 0x1F);
    target.function = static_cast<uint8_t>((value_ >> 8) & 0x07);
    target.offset = static_cast<uint8_t>(value_ & 0xFC);
    return true;
  }

  uint32_t Value() const { return value_; }

 private:
  uint32_t value_ = 0;  // 00000000h at power-on
};

}  // namespace ferro::host

#endif
