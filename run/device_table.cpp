// Records come from the heap one at a time, each cleared to a fresh record, into slots that are still empty.
#include "run/device_table.h"

namespace ferro {

bool AllocateDeviceRecord(DeviceTable& table, Heap& heap, uint16_t slot) {
  if (slot >= table.capacity || table.slots[slot] != nullptr) return false;
  if (slot == 0) heap.ReturnNullOnFailure();
  void* memory = heap.Allocate(sizeof(DeviceRecord));
  if (memory == nullptr) return false;
  DeviceRecord* record = static_cast<DeviceRecord*>(memory);
  table.slots[slot] = record;
  table.lastSlot = slot;
  record->present = 0;
  record->address = {};
  record->vendorName.Clear();
  record->deviceName.Clear();
  record->readLimit = 0;
  for (unsigned i = 0; i < sizeof record->configImage; ++i) record->configImage[i] = 0;
  return true;
}

bool GrowDeviceTable(DeviceTable& table, Heap& heap) {
  if (table.capacity >= kFullWalkSlots) return true;
  void* slots = heap.AllocateWorkspace(kFullWalkSlots * sizeof(DeviceRecord*));
  void* order = slots == nullptr ? nullptr : heap.AllocateWorkspace(kFullWalkSlots * sizeof(uint16_t));
  // Two bits per slot: the list's limit, and extended space.
  void* listed = order == nullptr ? nullptr : heap.AllocateWorkspace(2 * kFullWalkSlots / 8);
  if (listed == nullptr) return false;
  DeviceRecord** grown = static_cast<DeviceRecord**>(slots);
  for (unsigned slot = 0; slot < kFullWalkSlots; ++slot)
    grown[slot] = slot < kTableSlots ? table.ownSlots[slot] : nullptr;
  uint8_t* bits = static_cast<uint8_t*>(listed);
  for (unsigned i = 0; i < sizeof table.ownLimitListed; ++i) bits[i] = table.ownLimitListed[i];
  for (unsigned i = 0; i < sizeof table.ownExtendedSpace; ++i) bits[kFullWalkSlots / 8 + i] = table.ownExtendedSpace[i];
  table.limitListed = bits;
  table.extendedSpace = bits + kFullWalkSlots / 8;
  table.slots = grown;
  table.vendorOrder = static_cast<uint16_t*>(order);
  table.capacity = kFullWalkSlots;
  return true;
}

}  // namespace ferro
