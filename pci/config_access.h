// The program's only access to configuration space: one dword of one
// function, through the mechanism that detection chose.
#ifndef FERRO_PCI_CONFIG_ACCESS_H
#define FERRO_PCI_CONFIG_ACCESS_H

#include <stdint.h>

#include "pci/pci_registers.h"
#include "run/function_address.h"
#include "run/program.h"

namespace ferro {

// The mechanism 1 address: enable bit, bus, low five bits of the device,
// function, offset bits 7-2.
constexpr uint32_t Mechanism1Address(FunctionAddress address, uint8_t offset) {
  return kConfigEnable | (static_cast<uint32_t>(Number(address.bus)) << 16) |
         (static_cast<uint32_t>(Number(address.device) & 0x1F) << 11) |
         (static_cast<uint32_t>(Number(address.function) & 0x07) << 8) | (offset & 0xFCu);
}

// The mechanism 2 data port of a device's configuration window.
constexpr uint16_t Mechanism2Port(DeviceNumber device, uint8_t offset) {
  return static_cast<uint16_t>(kConfigWindowBase + 0x100 * (Number(device) & 0x0F) + (offset & 0xFC));
}

// Returns the dword that contains offset (its two low bits are ignored).
// Under mechanism 2, with the debug trace on, a read of device 0 at offset 0
// writes "DWRead(C000,DW) done, DW=" and the value as a line.
uint32_t ReadConfigDword(Program& program, const FunctionAddress& address, uint8_t offset);

}  // namespace ferro

#endif
