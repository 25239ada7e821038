// Records come from the heap one at a time, each cleared to a fresh record, into slots that are still empty.
#include "run/device_table.h"

namespace ferro {

bool AllocateDeviceRecord(DeviceTable& table, Heap& heap, uint8_t slot) {
  if (slot > kHighestSlot || table.slots[slot] != nullptr) return false;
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

}  // namespace ferro
