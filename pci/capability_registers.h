// The capabilities' registers: the IDs of the capabilities in the first 256
// bytes and of the extended capabilities from 100h on, and the offsets of
// the registers the program reads, from the capability's own header, each
// named once.
#ifndef FERRO_PCI_CAPABILITY_REGISTERS_H
#define FERRO_PCI_CAPABILITY_REGISTERS_H

#include <stdint.h>

namespace ferro {

// A capability's header: its ID, then the pointer to the next one.
constexpr uint8_t kCapabilityIdOffset = 0x00;
constexpr uint8_t kCapabilityNextOffset = 0x01;
// A list lies in 40h-FFh, after the header.
constexpr uint8_t kFirstCapabilityOffset = 0x40;

constexpr uint8_t kPowerManagementId = 0x01;
constexpr uint8_t kPmCapabilitiesOffset = 0x02;
constexpr uint8_t kPmControlStatusOffset = 0x04;
constexpr uint8_t kPmBytes = 6;

constexpr uint8_t kPciXId = 0x07;
constexpr uint8_t kPciXStatusOffset = 0x04;  // a dword

constexpr uint8_t kMsiId = 0x05;
constexpr uint8_t kMsiControlOffset = 0x02;
constexpr uint8_t kMsiBytes = 4;

constexpr uint8_t kPciExpressId = 0x10;
constexpr uint8_t kExpressCapabilitiesOffset = 0x02;
constexpr uint8_t kDeviceCapabilitiesOffset = 0x04;
constexpr uint8_t kDeviceControlOffset = 0x08;
constexpr uint8_t kDeviceStatusOffset = 0x0A;
constexpr uint8_t kLinkCapabilitiesOffset = 0x0C;
constexpr uint8_t kLinkControlOffset = 0x10;
constexpr uint8_t kLinkStatusOffset = 0x12;
constexpr uint8_t kSlotCapabilitiesOffset = 0x14;
constexpr uint8_t kSlotStatusOffset = 0x1A;
constexpr uint8_t kLinkCapabilities2Offset = 0x2C;
constexpr uint8_t kLinkControl2Offset = 0x30;
constexpr uint8_t kLinkStatus2Offset = 0x32;

constexpr uint8_t kMsiXId = 0x11;
constexpr uint8_t kMsiXControlOffset = 0x02;
constexpr uint8_t kMsiXTableOffset = 0x04;
constexpr uint8_t kMsiXPendingBitsOffset = 0x08;
constexpr uint8_t kMsiXBytes = 12;

// Extended configuration space: 100h-FFFh, reached as dwords; the chain of
// extended capabilities starts at 100h.
constexpr uint16_t kExtendedFirst = 0x100;
constexpr uint16_t kExtendedLastDword = 0xFFC;
constexpr uint16_t kExtendedEnd = 0x1000;  // one past the last byte
constexpr uint16_t kExtendedDwordMask = 0xFFC;

constexpr uint16_t kAerId = 0x0001;
constexpr uint16_t kAerUncorrectableStatusOffset = 0x04;
constexpr uint16_t kAerCorrectableStatusOffset = 0x10;

constexpr uint16_t kSerialNumberId = 0x0003;
constexpr uint16_t kSerialLowOffset = 0x04;
constexpr uint16_t kSerialHighOffset = 0x08;

constexpr uint16_t kVendorSpecificId = 0x000B;
constexpr uint16_t kVsecHeaderOffset = 0x04;

constexpr uint16_t kAccessControlId = 0x000D;
constexpr uint16_t kAcsControlOffset = 0x06;

constexpr uint16_t kAriId = 0x000E;
constexpr uint16_t kAriCapabilityOffset = 0x04;

constexpr uint16_t kSrIovId = 0x0010;
constexpr uint16_t kSrIovInitialVfsOffset = 0x0C;
constexpr uint16_t kSrIovTotalVfsOffset = 0x0E;
constexpr uint16_t kSrIovNumVfsOffset = 0x10;
constexpr uint16_t kSrIovVfDeviceOffset = 0x1A;

constexpr uint16_t kResizableBarId = 0x0015;
// One capability and one control register per resizable BAR, 8 bytes apart.
constexpr uint16_t kRebarCapabilityOffset = 0x04;
constexpr uint16_t kRebarControlOffset = 0x08;
constexpr uint16_t kRebarStride = 8;

constexpr uint16_t kLtrId = 0x0018;
constexpr uint16_t kLtrLatenciesOffset = 0x04;  // max snoop, then max no-snoop

constexpr uint16_t kSecondaryExpressId = 0x0019;
constexpr uint16_t kLaneErrorStatusOffset = 0x08;

constexpr uint16_t kDpcId = 0x001D;
constexpr uint16_t kDpcStatusOffset = 0x08;

constexpr uint16_t kL1SubstatesId = 0x001E;
constexpr uint16_t kL1CapabilitiesOffset = 0x04;
constexpr uint16_t kL1Control1Offset = 0x08;

}  // namespace ferro

#endif
