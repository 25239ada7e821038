// The configuration header registers the program reads: each offset with
// the bits the program decodes under it; and the I/O ports of the two
// configuration mechanisms.
#ifndef FERRO_PCI_PCI_REGISTERS_H
#define FERRO_PCI_PCI_REGISTERS_H

#include <stdint.h>

namespace ferro {

constexpr uint8_t kVendorIdOffset = 0x00;
constexpr uint8_t kDeviceIdOffset = 0x02;
constexpr uint8_t kCommandOffset = 0x04;
constexpr uint16_t kIoSpaceEnable = 0x0001;
constexpr uint16_t kMemorySpaceEnable = 0x0002;
constexpr uint16_t kBusMasterEnable = 0x0004;
constexpr uint8_t kStatusOffset = 0x06;
constexpr uint16_t kStatusCapabilityList = 0x0010;  // a capability list starts at the pointer
constexpr uint8_t kRevisionIdOffset = 0x08;
constexpr uint8_t kProgIfOffset = 0x09;
constexpr uint8_t kSubClassOffset = 0x0A;
constexpr uint8_t kBaseClassOffset = 0x0B;
constexpr uint8_t kCacheLineSizeOffset = 0x0C;
constexpr uint8_t kLatencyTimerOffset = 0x0D;
constexpr uint8_t kHeaderTypeOffset = 0x0E;
constexpr uint8_t kHeaderMultiFunction = 0x80;
// Bits 6-0 choose the layout of the registers from 10h on.
constexpr uint8_t kHeaderLayoutMask = 0x7F;
constexpr uint8_t kHeaderBridge = 0x01;   // PCI-to-PCI bridge
constexpr uint8_t kHeaderCardBus = 0x02;  // CardBus bridge

constexpr uint8_t kBaseAddress0Offset = 0x10;
// The capability list's first pointer: at 34h in header types 0 and 1, at
// 14h in a CardBus bridge's.
constexpr uint8_t kCapabilityPointerOffset = 0x34;
constexpr uint8_t kCardBusCapabilityPointerOffset = 0x14;
// A bridge's bus numbers (header types 1 and 2).
constexpr uint8_t kPrimaryBusOffset = 0x18;
constexpr uint8_t kSecondaryBusOffset = 0x19;
constexpr uint8_t kSubordinateBusOffset = 0x1A;
// A base address register's byte 0.
constexpr uint8_t kIoSpaceIndicator = 0x01;
constexpr uint8_t kMemoryPrefetchable = 0x08;
constexpr uint8_t kMemoryAddressMask = 0xF0;
constexpr uint8_t kIoAddressMask = 0xFC;
constexpr unsigned kMemoryTypeShift = 1;
constexpr uint8_t kMemoryTypeMask = 0x03;
constexpr uint8_t kMemoryType64 = 0x02;

constexpr uint8_t kExpansionRomOffset = 0x30;
constexpr uint8_t kBridgeExpansionRomOffset = 0x38;
// The expansion ROM base address: byte 1 holds address bits 15-11, byte 0
// bit 0 the enable.
constexpr uint8_t kRomAddressMask = 0xF8;
constexpr uint8_t kRomEnable = 0x01;

constexpr uint8_t kInterruptLineOffset = 0x3C;
constexpr uint8_t kInterruptPinOffset = 0x3D;
constexpr uint8_t kMinGntOffset = 0x3E;
constexpr uint8_t kMaxLatOffset = 0x3F;

// Mechanism 1.
constexpr uint16_t kConfigAddressPort = 0x0CF8;
constexpr uint16_t kConfigDataPort = 0x0CFC;
constexpr uint16_t kConfigAddressTopPort = 0x0CFB;  // bits 31-24 of the address
constexpr uint32_t kConfigEnable = 0x80000000u;
// Mechanism 2.
constexpr uint16_t kConfigKeyPort = 0x0CF8;
constexpr uint16_t kConfigForwardPort = 0x0CFA;
constexpr uint16_t kConfigWindowBase = 0xC000;
constexpr uint16_t kConfigWindowSize = 0x1000;  // 16 devices of 256 bytes each
constexpr uint8_t kConfigKeyEnable = 0x80;

}  // namespace ferro

#endif
