// The window opened once per run, the kernel's rule applied once per function, and each read of the window.
#include "pci/extended_space.h"

#include "pci/capability_list.h"
#include "pci/captured_space.h"
#include "pci/pci_registers.h"
#include "text/bytes.h"

namespace ferro {

namespace {

constexpr uint32_t kPciXMode2 = 0xC0000000u;  // 266 MHz and 533 MHz capable
constexpr uint8_t kWholeHeader = 0xFF;
constexpr uint8_t kBridgeClass = 0x06;
constexpr uint8_t kHostBridgeSubclass = 0x00;
constexpr uint16_t kAliasStep = 0x100;

// True when the window may be read for the function in slot: its bus
// covered, and no list entry limiting it below FFh.
bool MayReadExtended(Program& program, uint16_t slot) {
  const DeviceRecord& record = *program.table.slots[slot];
  // The list's MAX protects a chip from reads it does not bear.
  if (program.table.LimitListed(slot) && record.readLimit < kWholeHeader) return false;
  return program.platform.extended->Covers(Number(record.address.bus));
}

// The kernel's rule for the function in slot, its reads through the open
// window.
bool ExtendedSpaceRule(Program& program, uint16_t slot) {
  if (!MayReadExtended(program, slot)) return false;
  const DeviceRecord& record = *program.table.slots[slot];
  const CapturedSpace space = CapturedSpaceOf(record);
  // A host bridge is tried whatever its capabilities, as the kernel does.
  const bool hostBridge = space.Holds(kSubClassOffset, 2) && space.Byte(kBaseClassOffset) == kBridgeClass &&
                          space.Byte(kSubClassOffset) == kHostBridgeSubclass;
  if (!hostBridge && FindCapability(space, kPciExpressId) == 0) {
    const uint8_t pciX = FindCapability(space, kPciXId);
    if (pciX == 0 || !space.Holds(pciX + kPciXStatusOffset, 4) ||
        (space.Dword(pciX + kPciXStatusOffset) & kPciXMode2) == 0) {
      return false;
    }
  }
  uint32_t first = 0;
  if (!ReadExtendedDword(program, slot, kExtendedFirst, first) || first == 0xFFFFFFFFu) return false;
  // A function that decodes only 8 address bits shows its header again at
  // every 256 bytes.
  const uint32_t header = LittleDword(record.configImage);
  if (first != header) return true;
  for (uint16_t offset = kExtendedFirst + kAliasStep; offset < kExtendedEnd; offset += kAliasStep) {
    uint32_t again = 0;
    if (!ReadExtendedDword(program, slot, offset, again)) return false;
    if (again != header) return true;
  }
  return false;
}

}  // namespace

void FindExtendedSpace(Program& program) {
  const Settings& settings = program.settings;
  if (!settings.extendedSpace || (settings.noScreen && !settings.dumpToFile)) return;
  ExtendedConfig* window = program.platform.extended;
  program.extendedWindow = window != nullptr && window->Open() ? ExtendedWindow::Open : ExtendedWindow::Absent;
  DeviceTable& table = program.table;
  for (int slot = 0; slot <= table.lastSlot && program.extendedWindow == ExtendedWindow::Open; ++slot) {
    if (table.PresentRecord(slot) == nullptr) continue;
    if (ExtendedSpaceRule(program, static_cast<uint16_t>(slot))) table.MarkExtendedSpace(slot);
    if (program.extendedWindow == ExtendedWindow::Failed) {
      // The reports end the window where it failed, after the functions
      // before it.
      program.extendedWindow = ExtendedWindow::Open;
      program.extendedEndSlot = static_cast<int16_t>(slot);
      return;
    }
  }
}

bool HasExtendedSpace(Program& program, uint16_t slot) {
  if (program.extendedWindow != ExtendedWindow::Open) return false;
  if (slot == program.extendedEndSlot) {
    program.extendedWindow = ExtendedWindow::Failed;
    return false;
  }
  return program.table.ExtendedSpace(slot);
}

int ExtendedWindowCarrier(Program& program) {
  if (program.extendedWindow != ExtendedWindow::Open || program.extendedEndSlot >= 0) return -1;
  int carrier = -1;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    if (program.table.PresentRecord(slot) == nullptr) continue;
    if (program.table.ExtendedSpace(slot)) return -1;
    if (carrier < 0 && MayReadExtended(program, static_cast<uint16_t>(slot))) carrier = slot;
  }
  return carrier;
}

bool ReadExtendedDword(Program& program, uint16_t slot, uint16_t offset, uint32_t& value) {
  value = 0xFFFFFFFFu;
  if (program.extendedWindow != ExtendedWindow::Open) return false;
  const FunctionAddress& address = program.table.slots[slot]->address;
  if (program.platform.extended->ReadDword(Number(address.bus), Number(address.device), Number(address.function),
                                           static_cast<uint16_t>(offset & kExtendedDwordMask), value)) {
    return true;
  }
  program.extendedWindow = ExtendedWindow::Failed;
  value = 0xFFFFFFFFu;
  return false;
}

}  // namespace ferro
