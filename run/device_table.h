// The device records of the found functions and the table that owns them:
// 129 slots, or with ALL as many as the heap has records for, up to 4096.
#ifndef FERRO_RUN_DEVICE_TABLE_H
#define FERRO_RUN_DEVICE_TABLE_H

#include <stdint.h>

#include "platform/platform.h"
#include "run/function_address.h"
#include "text/fixed_text.h"

namespace ferro {

using NameText = FixedText<70>;

struct DeviceRecord {
  uint8_t present;
  FunctionAddress address;
  NameText vendorName;
  NameText deviceName;
  int16_t readLimit;  // highest configuration byte the capture reads, 0-255
  uint8_t configImage[256];

  uint16_t Word(unsigned offset) const {
    return static_cast<uint16_t>(configImage[offset] | (configImage[offset + 1] << 8));
  }
  uint16_t VendorId() const { return Word(0x00); }
  uint16_t DeviceId() const { return Word(0x02); }
  // Stores a configuration dword, lowest byte first.
  void StoreDword(unsigned offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) configImage[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
};

constexpr unsigned kTableSlots = 129;
constexpr unsigned kHighestSlot = kTableSlots - 1;
// With ALL the table grows to this many slots: a server's functions.
constexpr unsigned kFullWalkSlots = 4096;

struct DeviceTable {
  DeviceTable() = default;
  DeviceTable(const DeviceTable&) = delete;  // slots may point into ownSlots
  DeviceTable& operator=(const DeviceTable&) = delete;

  DeviceRecord* ownSlots[kTableSlots] = {};
  // The slots: ownSlots, or the heap's workspace once the table has grown.
  DeviceRecord** slots = ownSlots;
  uint16_t capacity = kTableSlots;
  // With a grown table, room for one slot number per slot, which the vendor
  // phase orders by vendor ID; null while the table has its own 129 slots.
  uint16_t* vendorOrder = nullptr;
  uint16_t foundCount = 0;  // functions stored so far (detection, enumeration)
  int16_t lastSlot = -1;    // highest slot that holds a record; -1 for none
  // One bit per slot: set when a device entry of the vendor list gave the
  // record its ReadLimit, which CAPS then keeps. A bit here, not a byte in
  // every record, so that the DOS heap still holds a full table; in the
  // workspace beside the slots once the table has grown.
  uint8_t ownLimitListed[(kTableSlots + 7) / 8] = {};
  uint8_t* limitListed = ownLimitListed;
  // One bit per slot: set by the extended space phase (EXT) for a function
  // that has extended space; beside the other bits once the table has grown.
  uint8_t ownExtendedSpace[(kTableSlots + 7) / 8] = {};
  uint8_t* extendedSpace = ownExtendedSpace;

  // The record in slot when it exists and holds a found function.
  DeviceRecord* PresentRecord(int slot) const {
    DeviceRecord* record = slots[slot];
    return record != nullptr && record->present != 0 ? record : nullptr;
  }
  bool LimitListed(int slot) const { return (limitListed[slot / 8] & (1u << (slot % 8))) != 0; }
  void MarkLimitListed(int slot) {
    limitListed[slot / 8] = static_cast<uint8_t>(limitListed[slot / 8] | (1u << (slot % 8)));
  }
  bool ExtendedSpace(int slot) const { return (extendedSpace[slot / 8] & (1u << (slot % 8))) != 0; }
  void MarkExtendedSpace(int slot) {
    extendedSpace[slot / 8] = static_cast<uint8_t>(extendedSpace[slot / 8] | (1u << (slot % 8)));
  }
};

// Creates a fresh, cleared record in an empty slot below the capacity;
// false when the heap has no room for one. Creating slot 0 installs the
// null-on-failure policy again.
bool AllocateDeviceRecord(DeviceTable& table, Heap& heap, uint16_t slot);

// Gives the table kFullWalkSlots slots, keeping the records it holds, with
// the slot pointers and the vendor phase's order in the heap's workspace;
// false, and the table keeps its 129 slots, when there is no room for them.
bool GrowDeviceTable(DeviceTable& table, Heap& heap);

}  // namespace ferro

#endif
