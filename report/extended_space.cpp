// The window opened once per run, the kernel's rule for which functions have extended space, and each read of it.
#include "report/extended_space.h"

#include "pci/pci_registers.h"
#include "report/capabilities.h"
#include "report/captured_space.h"
#include "text/far_text.h"

namespace ferro {

namespace {

constexpr uint8_t kPciExpressId = 0x10;
constexpr uint8_t kPciXId = 0x07;
constexpr uint8_t kPciXStatus = 4;
constexpr uint32_t kPciXMode2 = 0xC0000000u;  // 266 MHz and 533 MHz capable
constexpr uint8_t kWholeHeader = 0xFF;
constexpr uint8_t kBridgeClass = 0x06;
constexpr uint8_t kHostBridgeSubclass = 0x00;
constexpr uint16_t kAliasStep = 0x100;

FERRO_FAR_TEXT(kNoWindow, "No extended space: ");
FERRO_FAR_TEXT(kWindowEnds, "Extended space ends: ");

}  // namespace

bool OpenExtendedWindow(Program& program) {
  if (program.extendedWindow == ExtendedWindow::NotOpened) {
    ExtendedConfig* window = program.platform.extended;
    program.extendedWindow = window != nullptr && window->Open() ? ExtendedWindow::Open : ExtendedWindow::Absent;
  }
  return program.extendedWindow == ExtendedWindow::Open;
}

void ExtendedWindowLine(Program& program, Text& line) {
  line.Clear();
  ExtendedConfig* window = program.platform.extended;
  switch (program.extendedWindow) {
    case ExtendedWindow::Absent:
      line.Assign(kNoWindow);
      line.Append(window != nullptr ? window->Reason() : "no window");
      break;
    case ExtendedWindow::Failed:
      line.Assign(kWindowEnds);
      line.Append(window->Reason());
      break;
    case ExtendedWindow::NotOpened:
    case ExtendedWindow::Open:
      break;
  }
}

bool ReadExtendedDword(Program& program, uint16_t slot, uint16_t offset, uint32_t& value) {
  value = 0xFFFFFFFFu;
  if (program.extendedWindow != ExtendedWindow::Open) return false;
  const FunctionAddress& address = program.table.slots[slot]->address;
  if (program.platform.extended->ReadDword(Number(address.bus), Number(address.device), Number(address.function),
                                           static_cast<uint16_t>(offset & 0xFFCu), value)) {
    return true;
  }
  program.extendedWindow = ExtendedWindow::Failed;
  value = 0xFFFFFFFFu;
  return false;
}

bool MayReadExtended(Program& program, uint16_t slot) {
  if (!program.settings.extendedSpace || !OpenExtendedWindow(program)) return false;
  const DeviceRecord& record = *program.table.slots[slot];
  // The list's MAX protects a chip from reads it does not bear.
  if (program.table.LimitListed(slot) && record.readLimit < kWholeHeader) return false;
  return program.platform.extended->Covers(Number(record.address.bus));
}

bool HasExtendedSpace(Program& program, uint16_t slot) {
  if (!MayReadExtended(program, slot)) return false;
  const DeviceRecord& record = *program.table.slots[slot];
  const CapturedSpace space = CapturedSpaceOf(record);
  // A host bridge is tried whatever its capabilities, as the kernel does.
  const bool hostBridge = space.Holds(kSubClassOffset, 2) && space.Byte(kBaseClassOffset) == kBridgeClass &&
                          space.Byte(kSubClassOffset) == kHostBridgeSubclass;
  if (!hostBridge && FindCapability(space, kPciExpressId) == 0) {
    const uint8_t pciX = FindCapability(space, kPciXId);
    if (pciX == 0 || !space.Holds(pciX + kPciXStatus, 4) || (space.Dword(pciX + kPciXStatus) & kPciXMode2) == 0) {
      return false;
    }
  }
  uint32_t first = 0;
  if (!ReadExtendedDword(program, slot, kExtendedFirst, first) || first == 0xFFFFFFFFu) return false;
  // A function that decodes only 8 address bits shows its header again at
  // every 256 bytes.
  const uint32_t header = static_cast<uint32_t>(record.configImage[0]) | record.configImage[1] << 8 |
                          record.configImage[2] << 16 | static_cast<uint32_t>(record.configImage[3]) << 24;
  if (first != header) return true;
  for (uint16_t offset = kExtendedFirst + kAliasStep; offset < 0x1000; offset += kAliasStep) {
    uint32_t again = 0;
    if (!ReadExtendedDword(program, slot, offset, again)) return false;
    if (again != header) return true;
  }
  return false;
}

int ExtendedWindowCarrier(Program& program) {
  if (!program.settings.extendedSpace || !OpenExtendedWindow(program)) return -1;
  int carrier = -1;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    if (program.table.PresentRecord(slot) == nullptr) continue;
    const uint16_t at = static_cast<uint16_t>(slot);
    if (HasExtendedSpace(program, at)) return -1;
    if (carrier < 0 && MayReadExtended(program, at)) carrier = slot;
  }
  return carrier;
}

}  // namespace ferro
