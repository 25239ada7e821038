#include "report/capabilities.h"

#include "pci/pci_registers.h"
#include "report/capability_decoders.h"
#include "report/express_checks.h"
#include "report/listing.h"
#include "report/pci_express.h"
#include "text/far_text.h"
#include "text/name_table.h"
#include "text/hex.h"

namespace ferro {

namespace {

// A pointer's two low bits are not part of it.
constexpr uint8_t kPointerMask = 0xFC;

constexpr uint8_t kPowerManagementId = 0x01;
constexpr uint8_t kMsiId = 0x05;
constexpr uint8_t kPciExpressId = 0x10;
constexpr uint8_t kMsiXId = 0x11;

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

void DescribeExpress(const DeviceTable& table, uint16_t slot, const CapturedSpace& space, uint8_t offset, Text& line) {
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

void WalkCapabilities(const CapturedSpace& space, CapabilityList& list) {
  list.count = 0;
  list.end = ListEnd::Complete;
  list.pointer = 0;
  if (!space.Holds(kStatusOffset, 2) || (space.Word(kStatusOffset) & kStatusCapabilityList) == 0) return;
  uint8_t pointerRegister = 0;
  switch (space.Byte(kHeaderTypeOffset) & kHeaderLayoutMask) {
    case 0x00:
    case kHeaderBridge:
      pointerRegister = kCapabilityPointerOffset;
      break;
    case kHeaderCardBus:
      pointerRegister = kCardBusCapabilityPointerOffset;
      break;
    default:
      return;  // a layout without a known place for the pointer
  }
  if (!space.Holds(pointerRegister, 1)) {
    list.end = ListEnd::PointerNotRead;
    list.pointer = pointerRegister;
    return;
  }
  // One bit per dword of the space: where the walk has been.
  uint8_t seen[kConfigImageBytes / 4 / 8] = {};
  uint8_t pointer = static_cast<uint8_t>(space.Byte(pointerRegister) & kPointerMask);
  while (pointer != 0) {
    ListEnd end = ListEnd::Complete;
    const unsigned dword = pointer / 4u;
    if (list.count == kMaxCapabilities) {
      end = ListEnd::TooManyEntries;
    } else if (pointer < kFirstCapabilityOffset) {
      end = ListEnd::BelowHeader;
    } else if (pointer >= space.readLimit) {
      end = ListEnd::BeyondReadLimit;
    } else if ((seen[dword / 8] & (1u << (dword % 8))) != 0) {
      end = ListEnd::Loop;
    }
    if (end != ListEnd::Complete) {
      list.end = end;
      list.pointer = pointer;
      return;
    }
    seen[dword / 8] = static_cast<uint8_t>(seen[dword / 8] | (1u << (dword % 8)));
    list.offsets[list.count] = pointer;
    list.ids[list.count] = space.Byte(pointer);
    ++list.count;
    pointer = static_cast<uint8_t>(space.Byte(pointer + 1u) & kPointerMask);
  }
}

uint8_t FindCapability(const CapturedSpace& space, uint8_t id) {
  CapabilityList list;
  WalkCapabilities(space, list);
  for (unsigned i = 0; i < list.count; ++i) {
    if (list.ids[i] == id) return list.offsets[i];
  }
  return 0;
}

void CapabilityLine(const DeviceTable& table, uint16_t slot, const CapabilityList& list, unsigned index, Text& line) {
  const CapturedSpace space = CapturedSpaceOf(*table.slots[slot]);
  const uint8_t offset = list.offsets[index];
  const uint8_t id = list.ids[index];
  line.Assign(FERRO_FAR("  ["));
  line.Append(HexByte(offset).c_str());
  line.Append(FERRO_FAR("h] "));
  line.Append(HexByte(id).c_str());
  line.Append(FERRO_FAR("h "));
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

void ListEndLine(const CapturedSpace& space, const CapabilityList& list, Text& line) {
  line.Clear();
  if (list.end == ListEnd::Complete) return;
  line.Assign(kListEnds);
  const HexDigits pointerDigits = HexByte(list.pointer);
  const char* pointer = pointerDigits.c_str();
  switch (list.end) {
    case ListEnd::PointerNotRead:
      line.Append(FERRO_FAR("pointer register "));
      line.Append(pointer);
      line.Append(FERRO_FAR("h beyond read limit "));
      line.Append(HexByte(space.readLimit).c_str());
      line.Append('h');
      break;
    case ListEnd::BelowHeader:
      line.Append(FERRO_FAR("pointer "));
      line.Append(pointer);
      line.Append(FERRO_FAR("h below 40h"));
      break;
    case ListEnd::BeyondReadLimit:
      line.Append(FERRO_FAR("pointer "));
      line.Append(pointer);
      line.Append(FERRO_FAR("h at or beyond read limit "));
      line.Append(HexByte(space.readLimit).c_str());
      line.Append('h');
      break;
    case ListEnd::Loop:
      line.Append(FERRO_FAR("loop back to "));
      line.Append(pointer);
      line.Append('h');
      break;
    case ListEnd::TooManyEntries:
      line.Append(FERRO_FAR("more than 48 entries"));
      break;
    case ListEnd::Complete:
      break;
  }
}

void PrintCapabilities(Program& program, uint16_t slot, int16_t& lineCounter) {
  Output& out = program.output;
  const CapturedSpace space = CapturedSpaceOf(*program.table.slots[slot]);
  CapabilityList list;
  WalkCapabilities(space, list);
  Text line;
  bool expressLinesDone = false;
  for (unsigned i = 0; i < list.count; ++i) {
    CapabilityLine(program.table, slot, list, i, line);
    out.Write(line);
    out.LineEnd();
    CountLine(program, lineCounter);
    // The link checks follow the first PCI Express capability's line.
    if (list.ids[i] == kPciExpressId && !expressLinesDone) {
      PrintExpressLines(program, slot, line, lineCounter);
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
      line.Append(HexByte(list.pointer).c_str());
      line.Append(FERRO_FAR("h beyond the "));
      AppendDecimal(line, given);
      line.Append(FERRO_FAR(" bytes this user may read"));
    }
  }
  if (line.Empty()) return;
  out.Write(line);
  out.LineEnd();
  CountLine(program, lineCounter);
}

}  // namespace ferro
