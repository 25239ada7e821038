// One pass over buses and devices: function 0 first, the further functions only behind a multi-function header.
#include "pci/enumerate.h"

#include "pci/config_access.h"
#include "pci/detect.h"
#include "pci/pci_registers.h"
#include "text/far_text.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kFunctionsStored, " functions stored.");
FERRO_FAR_TEXT(kTableLimitReached, " functions stored: the table holds no more.");

// With ALL, a function found when no slot is left: said once, as the heap's
// room or the table's own limit of kFullWalkSlots, with how much of the
// machine the listing and the dump hold.
void SayFullWalkLoss(Program& program) {
  const DeviceTable& table = program.table;
  Output& out = program.output;
  if (table.foundCount >= kFullWalkSlots) {
    out.WriteDecimal(table.foundCount);
    out.WriteLine(kTableLimitReached);
    return;
  }
  out.WriteLine(kNotEnoughMemoryForAll);
  out.WriteDecimal(table.foundCount);
  out.WriteLine(kFunctionsStored);
}

// Stores one function in slot FoundCount with its identification and class
// registers; false when the walk must end because no further slot can be had
// (the heap is exhausted, or the table is full). The default walk says so as
// soon as the slot after the last stored one cannot be had; with ALL that is
// said only when a further function is found, so that a machine that fits
// exactly loses nothing and hears nothing.
bool StoreFunction(Program& program, FunctionAddress address, uint32_t identification) {
  DeviceTable& table = program.table;
  if (program.settings.fullWalk && table.foundCount > table.lastSlot) {  // no slot was had for this one
    SayFullWalkLoss(program);
    return false;
  }
  DeviceRecord& record = *table.slots[table.foundCount];
  record.present = 1;
  record.address = address;
  record.StoreDword(kVendorIdOffset, identification);
  record.StoreDword(kRevisionIdOffset, ReadConfigDword(program, address, kRevisionIdOffset));
  record.StoreDword(kCacheLineSizeOffset, ReadConfigDword(program, address, kCacheLineSizeOffset));
  ++table.foundCount;
  if (table.foundCount <= table.lastSlot) return true;
  if (AllocateDeviceRecord(table, program.platform.heap, table.foundCount)) return true;
  if (program.settings.fullWalk) return true;
  program.output.WriteLine(kNotEnoughMemoryForAll);
  return false;
}

// Function 0 and, for a multi-function device, functions 1-7: up to the
// first absent one, or past absent ones when pastGaps is set; false when the
// walk must end.
bool ProbeDevice(Program& program, BusNumber bus, DeviceNumber device, bool pastGaps) {
  FunctionAddress address{bus, device, FunctionNumber{0}};
  uint32_t value = ReadConfigDword(program, address, kVendorIdOffset);
  if (!FunctionPresent(value)) return true;
  if (!StoreFunction(program, address, value)) return false;
  const DeviceRecord& first = *program.table.slots[program.table.foundCount - 1];
  if ((first.configImage[kHeaderTypeOffset] & kHeaderMultiFunction) == 0) return true;
  for (uint8_t function = 1; function <= 7; ++function) {
    address.function = FunctionNumber{function};
    value = ReadConfigDword(program, address, kVendorIdOffset);
    if (!FunctionPresent(value)) {
      if (pastGaps) continue;
      return true;
    }
    if (!StoreFunction(program, address, value)) return false;
  }
  return true;
}

}  // namespace

void EnumerateBuses(Program& program) {
  const uint8_t highestDevice = program.configMechanism == ConfigMechanism::Two ? 15 : 31;
  const bool full = program.settings.fullWalk;
  // unsigned, not uint8_t: the full walk's last bus is 255.
  const unsigned highestBus = full ? kHighestFullWalkBus : kHighestBus;
  program.table.foundCount = 0;
  // With ALL the table takes up to kFullWalkSlots functions where the
  // machine has room; else it keeps its 129 slots.
  if (full) GrowDeviceTable(program.table, program.platform.heap);
  for (unsigned bus = 0; bus <= highestBus; ++bus) {
    const uint8_t firstDevice = (bus == 0 || full) ? 0 : 1;
    for (uint8_t device = firstDevice; device <= highestDevice; ++device) {
      if (!ProbeDevice(program, static_cast<BusNumber>(bus), DeviceNumber{device}, full)) return;
    }
  }
}

}  // namespace ferro
