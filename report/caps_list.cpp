#include "report/caps_list.h"

#include "pci/capability_registers.h"
#include "pci/pci_registers.h"
#include "report/caps_checks.h"
#include "report/caps_decoders.h"
#include "report/caps_express.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

// The names of the capability IDs; "Capability" for any other.
FERRO_NAME_TABLE(kCapabilityNames, {0x01, "Power Management"}, {0x02, "AGP"}, {0x03, "VPD"},
                 {0x04, "Slot Identification"}, {0x05, "MSI"}, {0x06, "CompactPCI Hot Swap"}, {0x07, "PCI-X"},
                 {0x08, "HyperTransport"}, {0x09, "Vendor Specific"}, {0x0A, "Debug Port"},
                 {0x0B, "CompactPCI Resource Control"}, {0x0C, "PCI Hot-Plug"}, {0x0D, "Bridge Subsystem"},
                 {0x0E, "AGP 8x"}, {0x0F, "Secure Device"}, {0x10, "PCI Express"}, {0x11, "MSI-X"}, {0x12, "SATA"},
                 {0x13, "Advanced Features"}, {0x14, "Enhanced Allocation"}, {0x15, "Flattening Portal Bridge"});
FERRO_FAR_TEXT(kOtherCapability, "Capability");

FERRO_FAR_TEXT(kListEnds, "  Capability list ends: ");

FarText CapabilityName(uint8_t id) { return kCapabilityNames.NameOr(id, kOtherCapability); }

void DescribeExpress(const DeviceTable& table, uint16_t slot, const CapturedSpace& space, uint8_t offset, Line& line) {
  if (!space.Holds(offset, 4)) {
    line.Append(kBeyondReadLimit);
    return;
  }
  const ExpressFunction function = ReadExpressFunction(space, offset);
  ExpressFunction partner{};
  const bool found = function.captured && function.hasLink && FindLinkPartner(table, slot, function, partner) >= 0;
  DescribePciExpress(function, found ? &partner : nullptr, line);
}

}  // namespace

uint8_t ExpressOffset(const DeviceRecord& record) { return FindCapability(CapturedSpaceOf(record), kPciExpressId); }

int FindLinkPartner(const DeviceTable& table, uint16_t slot, const ExpressFunction& function,
                    ExpressFunction& partner) {
  const DeviceRecord& self = *table.slots[slot];
  const bool upstream = FacesUpstream(function);
  if (!upstream && !IsDownstreamPort(function)) return -1;
  const CapturedSpace selfSpace = CapturedSpaceOf(self);
  if (!upstream && !selfSpace.Holds(kSecondaryBusOffset, 1)) return -1;
  for (int other = 0; other <= table.lastSlot; ++other) {
    const DeviceRecord* record = table.PresentRecord(other);
    if (record == nullptr || other == slot) continue;
    const CapturedSpace space = CapturedSpaceOf(*record);
    if (upstream) {
      if ((record->configImage[kHeaderTypeOffset] & kHeaderLayoutMask) != kHeaderBridge) continue;
      if (!space.Holds(kSecondaryBusOffset, 1) || space.Byte(kSecondaryBusOffset) != Number(self.address.bus)) continue;
    } else if (Number(record->address.bus) != selfSpace.Byte(kSecondaryBusOffset)) {
      continue;
    }
    const uint8_t offset = FindCapability(space, kPciExpressId);
    if (offset == 0) continue;
    partner = ReadExpressFunction(space, offset);
    if (upstream ? IsDownstreamPort(partner) : FacesUpstream(partner)) return other;
  }
  return -1;
}

void CapabilityLine(const DeviceTable& table, uint16_t slot, const CapabilityList& list, unsigned index, Line& line) {
  const CapturedSpace space = CapturedSpaceOf(*table.slots[slot]);
  const uint8_t offset = list.offsets[index];
  const uint8_t id = list.ids[index];
  line.Assign(FERRO_FAR("  ["));
  AppendHex(line, offset, 2);
  line.Append(FERRO_FAR("] "));
  AppendHex(line, id, 2);
  line.Append(' ');
  line.Append(CapabilityName(id));
  switch (id) {
    case kPowerManagementId:
      DescribePowerManagement(space, offset, line);
      break;
    case kMsiId:
      DescribeMsi(space, offset, line);
      break;
    case kMsiXId:
      DescribeMsiX(space, offset, line);
      break;
    case kPciExpressId:
      DescribeExpress(table, slot, space, offset, line);
      break;
    default:
      break;
  }
}

void ListEndLine(const CapturedSpace& space, const CapabilityList& list, Line& line) {
  line.Clear();
  if (list.end == ListEnd::Complete) return;
  line.Assign(kListEnds);
  switch (list.end) {
    case ListEnd::PointerNotRead:
      line.Append(FERRO_FAR("pointer register "));
      AppendHex(line, list.pointer, 2);
      line.Append(FERRO_FAR(" beyond read limit "));
      AppendHex(line, space.readLimit, 2);
      break;
    case ListEnd::BelowHeader:
      line.Append(FERRO_FAR("pointer "));
      AppendHex(line, list.pointer, 2);
      line.Append(FERRO_FAR(" below 40h"));
      break;
    case ListEnd::BeyondReadLimit:
      line.Append(FERRO_FAR("pointer "));
      AppendHex(line, list.pointer, 2);
      line.Append(FERRO_FAR(" at or beyond read limit "));
      AppendHex(line, space.readLimit, 2);
      break;
    case ListEnd::Loop:
      line.Append(FERRO_FAR("loop back to "));
      AppendHex(line, list.pointer, 2);
      break;
    case ListEnd::TooManyEntries:
      line.Append(FERRO_FAR("more than 48 entries"));
      break;
    case ListEnd::Complete:
      break;
  }
}

void PrintCapabilities(Program& program, uint16_t slot, Pager& pager) {
  const CapturedSpace space = CapturedSpaceOf(*program.table.slots[slot]);
  CapabilityList list;
  WalkCapabilities(space, list);
  Line line(pager);
  bool expressLinesDone = false;
  for (unsigned i = 0; i < list.count; ++i) {
    CapabilityLine(program.table, slot, list, i, line);
    line.End();
    // The link checks follow the first PCI Express capability's line.
    if (list.ids[i] == kPciExpressId && !expressLinesDone) {
      PrintExpressLines(program, slot, line, pager);
      line.Clear();
      expressLinesDone = true;
    }
  }
  ListEndLine(space, list, line);
  // The list runs into bytes the system did not give this user (the Linux
  // kernel gives a user other than root the first 64): said as such.
  ConfigReach* reach = program.platform.reach;
  if (list.end == ListEnd::BeyondReadLimit && reach != nullptr) {
    const FunctionAddress& a = program.table.slots[slot]->address;
    const unsigned given = reach->ReadableBytes(Number(a.bus), Number(a.device), Number(a.function));
    if (list.pointer >= given) {
      line.Assign(kListEnds);
      line.Append(FERRO_FAR("pointer "));
      AppendHex(line, list.pointer, 2);
      line.Append(FERRO_FAR(" beyond the "));
      AppendDecimal(line, given);
      line.Append(FERRO_FAR(" bytes this user may read"));
    }
  }
  if (!line.Empty()) line.End();
}

}  // namespace ferro
