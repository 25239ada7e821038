// Offsets of the type 0 configuration header registers the program reads,
// and the I/O ports of the two configuration mechanisms.
#ifndef FERRO_PCI_PCI_REGISTERS_H
#define FERRO_PCI_PCI_REGISTERS_H

#include <stdint.h>

namespace ferro {

constexpr uint8_t kVendorIdOffset = 0x00;
constexpr uint8_t kDeviceIdOffset = 0x02;
constexpr uint8_t kCommandOffset = 0x04;
constexpr uint8_t kRevisionIdOffset = 0x08;
constexpr uint8_t kProgIfOffset = 0x09;
constexpr uint8_t kSubClassOffset = 0x0A;
constexpr uint8_t kBaseClassOffset = 0x0B;
constexpr uint8_t kCacheLineSizeOffset = 0x0C;
constexpr uint8_t kLatencyTimerOffset = 0x0D;
constexpr uint8_t kHeaderTypeOffset = 0x0E;
constexpr uint8_t kBaseAddress0Offset = 0x10;
constexpr uint8_t kExpansionRomOffset = 0x30;
constexpr uint8_t kBridgeExpansionRomOffset = 0x38;
constexpr uint8_t kInterruptLineOffset = 0x3C;
constexpr uint8_t kInterruptPinOffset = 0x3D;
constexpr uint8_t kMinGntOffset = 0x3E;
constexpr uint8_t kMaxLatOffset = 0x3F;

constexpr uint8_t kHeaderMultiFunction = 0x80;

// Mechanism 1.
constexpr uint16_t kConfigAddressPort = 0x0CF8;
constexpr uint16_t kConfigDataPort = 0x0CFC;
constexpr uint16_t kConfigAddressTopPort = 0x0CFB;  // bits 31-24 of the address
constexpr uint32_t kConfigEnable = 0x80000000u;
// Mechanism 2.
constexpr uint16_t kConfigKeyPort = 0x0CF8;
constexpr uint16_t kConfigForwardPort = 0x0CFA;
constexpr uint16_t kConfigWindowBase = 0xC000;
constexpr uint8_t kConfigKeyEnable = 0x80;

}  // namespace ferro

#endif
