// The device records of the found functions and the table of 129 slots that
// owns them.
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

struct DeviceTable {
  DeviceRecord* slots[kTableSlots] = {};
  uint8_t foundCount = 0;  // functions stored so far (detection, enumeration)
  int16_t lastSlot = -1;   // highest slot that holds a record; -1 for none
  // One bit per slot: set when a device entry of the vendor list gave the
  // record its ReadLimit, which CAPS then keeps. A bit here, not a byte in
  // every record, so that the DOS heap still holds a full table.
  uint8_t limitListed[(kTableSlots + 7) / 8] = {};

  // The record in slot when it exists and holds a found function.
  DeviceRecord* PresentRecord(int slot) const {
    DeviceRecord* record = slots[slot];
    return record != nullptr && record->present != 0 ? record : nullptr;
  }
  bool LimitListed(int slot) const { return (limitListed[slot / 8] & (1u << (slot % 8))) != 0; }
  void MarkLimitListed(int slot) {
    limitListed[slot / 8] = static_cast<uint8_t>(limitListed[slot / 8] | (1u << (slot % 8)));
  }
};

// Creates a fresh, cleared record in an empty slot; false when the heap has
// no room for one. Creating slot 0 installs the null-on-failure policy again.
bool AllocateDeviceRecord(DeviceTable& table, Heap& heap, uint8_t slot);

}  // namespace ferro

#endif
