#include "report/irq_routing.h"

#include "pci/pci_registers.h"
#include "report/line.h"
#include "text/bytes.h"
#include "text/far_text.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kSignature, "$PIR");
constexpr unsigned kSignatureLength = sizeof kSignatureBytes - 1;
constexpr uint8_t kVersionMajor = 1;
constexpr uint8_t kVersionMinor = 0;
// Header fields, from the table's start.
constexpr unsigned kVersionOffset = 4;  // minor, then major
constexpr unsigned kSizeOffset = 6;
constexpr unsigned kRouterBusOffset = 8;
constexpr unsigned kRouterDevFnOffset = 9;
constexpr unsigned kExclusiveOffset = 10;
constexpr unsigned kCompatibleOffset = 12;  // vendor, then device
constexpr unsigned kMiniportOffset = 16;
// Entry fields.
constexpr unsigned kEntryBus = 0;
constexpr unsigned kEntryDevice = 1;  // device in bits 7-3
constexpr unsigned kEntryPins = 2;    // 3 bytes per pin: link, IRQ bitmap
constexpr unsigned kEntryPinBytes = 3;
constexpr unsigned kEntrySlot = 14;
constexpr unsigned kIrqCount = 16;
constexpr uint8_t kLineNotSet = 0x00;
constexpr uint8_t kLineNotConnected = 0xFF;

FERRO_FAR_TEXT(kTableName, "PCI IRQ routing table");
FERRO_FAR_TEXT(kCompatible, "compatible router");

uint16_t Word(const uint8_t* bytes) { return LittleWord(bytes); }

uint32_t Dword(const uint8_t* bytes) { return LittleDword(bytes); }

// Why the table whose signature, version and size are read cannot be
// decoded, if it cannot. The checks go from its first 16 bytes outwards: the
// sum is taken only over bytes that lie inside the area.
RoutingTableFault Check(BiosArea& bios, const RoutingTable& table) {
  if (table.versionMajor != kVersionMajor || table.versionMinor != kVersionMinor) return RoutingTableFault::Version;
  if (table.size < kRoutingHeaderSize) return RoutingTableFault::TooSmall;
  if (table.offset + table.size > BiosArea::kSize) return RoutingTableFault::PastEnd;
  if (table.size % kRoutingEntrySize != 0) return RoutingTableFault::NotWholeEntries;
  uint8_t sum = 0;
  uint8_t block[kRoutingAlignment];
  for (unsigned done = 0; done < table.size; done += kRoutingAlignment) {
    bios.Read(table.offset + done, block, kRoutingAlignment);
    for (uint8_t byte : block) sum = static_cast<uint8_t>(sum + byte);
  }
  return sum == 0 ? RoutingTableFault::None : RoutingTableFault::Checksum;
}

FarText FaultText(RoutingTableFault fault) {
  switch (fault) {
    case RoutingTableFault::Version:
      return FERRO_FAR("not version 1.0");
    case RoutingTableFault::TooSmall:
      return FERRO_FAR("size below 32");
    case RoutingTableFault::PastEnd:
      return FERRO_FAR("runs past FFFFFh");
    case RoutingTableFault::NotWholeEntries:
      return FERRO_FAR("size not a multiple of 16");
    case RoutingTableFault::Checksum:
      return FERRO_FAR("checksum wrong");
    case RoutingTableFault::None:
      break;
  }
  return FERRO_FAR("checksum correct");
}

void WriteBusDevice(Line& out, uint8_t bus, uint8_t device) {
  AppendHexDigits(out, bus, 2);
  out.Append(':');
  AppendHexDigits(out, device, 2);
}

// The IRQ numbers of a bitmap in decimal, separated by commas; "none".
void WriteIrqs(Line& out, uint16_t irqs) {
  if (irqs == 0) {
    out.Append(FERRO_FAR("none"));
    return;
  }
  AppendBitNumbers(out, irqs, kIrqCount, ',');
}

// "F5C80h" without the leading F, which the texts carry.
void WriteOffset(Line& out, uint32_t offset) {
  AppendHexDigits(out, static_cast<uint16_t>(offset), 4);
  out.Append('h');
}

void WriteSlot(Line& out, uint8_t slot) {
  if (slot == 0) {
    out.Append(FERRO_FAR("on-board"));
    return;
  }
  out.Append(FERRO_FAR("slot "));
  AppendDecimal(out, slot);
}

char PinLetter(unsigned pin) { return static_cast<char>('A' + pin); }

void WriteTableLine(Line& out, const RoutingTable& table) {
  out.Append(kTableName);
  out.Append(FERRO_FAR(" at F"));
  WriteOffset(out, table.offset);
  out.Append(FERRO_FAR(": version "));
  AppendDecimal(out, table.versionMajor);
  out.Append('.');
  AppendDecimal(out, table.versionMinor);
  out.Append(FERRO_FAR(", "));
  AppendDecimal(out, table.size);
  out.Append(FERRO_FAR(" bytes, "));
  out.Append(FaultText(table.fault));
  if (table.fault != RoutingTableFault::None) out.Append(FERRO_FAR(", not decoded"));
  out.End();
}

const DeviceRecord* FindRecord(const DeviceTable& devices, const FunctionAddress& address) {
  for (int slot = 0; slot <= devices.lastSlot; ++slot) {
    const DeviceRecord* record = devices.PresentRecord(slot);
    if (record != nullptr && record->address == address) return record;
  }
  return nullptr;
}

void WriteRouter(Program& program, const RoutingTable& table, Line& out) {
  out.Append(FERRO_FAR("Interrupt router "));
  const FunctionAddress address{BusNumber{table.routerBus}, DeviceNumber{table.routerDevice},
                                FunctionNumber{table.routerFunction}};
  AppendAddress(out, address);
  const DeviceRecord* router = FindRecord(program.table, address);
  if (router == nullptr) {
    out.Append(FERRO_FAR(": not found among the listed functions"));
  } else {
    out.Append(FERRO_FAR(": "));
    AppendNameOrId(out, router->vendorName, router->VendorId());
    out.Append(FERRO_FAR(", "));
    AppendNameOrId(out, router->deviceName, router->DeviceId());
  }
  out.Append(FERRO_FAR("; "));
  if (table.compatibleVendor == 0 && table.compatibleDevice == 0) {
    out.Append(FERRO_FAR("no "));
    out.Append(kCompatible);
  } else {
    out.Append(kCompatible);
    out.Append(' ');
    AppendHexDigits(out, table.compatibleVendor, 4);
    out.Append(':');
    AppendHexDigits(out, table.compatibleDevice, 4);
    out.Append('h');
  }
  if (table.miniportData != 0) {
    out.Append(FERRO_FAR("; miniport data "));
    AppendHexDigits(out, table.miniportData, 8);
    out.Append('h');
  }
  out.End();
}

void WriteEntry(Line& out, const RoutingEntry& entry) {
  out.Append(FERRO_FAR("  "));
  WriteBusDevice(out, entry.bus, entry.device);
  out.Append(' ');
  WriteSlot(out, entry.slot);
  for (unsigned pin = 0; pin < kRoutingPins; ++pin) {
    if (entry.pins[pin].link == 0) continue;
    out.Append(FERRO_FAR(" INT"));
    out.Append(PinLetter(pin));
    out.Append('=');
    AppendHexDigits(out, entry.pins[pin].link, 2);
    out.Append(FERRO_FAR("h:"));
    WriteIrqs(out, entry.pins[pin].irqs);
  }
  out.End();
}

void ReportTable(Program& program, BiosArea& bios, const RoutingTable& table, Line& out) {
  WriteTableLine(out, table);
  if (table.fault != RoutingTableFault::None) return;
  WriteRouter(program, table, out);
  out.Append(FERRO_FAR("PCI exclusive IRQs "));
  WriteIrqs(out, table.exclusiveIrqs);
  out.End();
  out.Append(FERRO_FAR("Slot entries: "));
  AppendDecimal(out, table.EntryCount());
  out.End();
  RoutingEntry entry;
  for (unsigned index = 0; index < table.EntryCount(); ++index) {
    ReadRoutingEntry(bios, table, index, entry);
    WriteEntry(out, entry);
  }
}

// What the table says about one listed function's pin.
enum class Tie : uint8_t { NoPin, OtherPin, NoEntry, NotConnected, Linked };

struct TiedPin {
  Tie tie = Tie::NoPin;
  uint8_t link = 0;
  uint16_t irqs = 0;
};

// The first entry for the function's bus and device; false when none.
bool FindEntry(BiosArea& bios, const RoutingTable& table, const DeviceRecord& record, RoutingEntry& entry) {
  for (unsigned index = 0; index < table.EntryCount(); ++index) {
    ReadRoutingEntry(bios, table, index, entry);
    if (entry.bus == Number(record.address.bus) && entry.device == Number(record.address.device)) return true;
  }
  return false;
}

TiedPin TiePin(BiosArea& bios, const RoutingTable& table, const DeviceRecord& record, RoutingEntry& entry) {
  TiedPin tied;
  const uint8_t pin = record.configImage[kInterruptPinOffset];
  if (pin == 0) return tied;
  if (pin > kRoutingPins) {
    tied.tie = Tie::OtherPin;
    return tied;
  }
  if (!FindEntry(bios, table, record, entry)) {
    tied.tie = Tie::NoEntry;
    return tied;
  }
  const RoutingPin& wired = entry.pins[pin - 1];
  if (wired.link == 0) {
    tied.tie = Tie::NotConnected;
    return tied;
  }
  tied.tie = Tie::Linked;
  tied.link = wired.link;
  tied.irqs = wired.irqs;
  return tied;
}

void WriteInterruptLine(Line& out, uint8_t line) {
  out.Append(FERRO_FAR("Interrupt Line "));
  AppendDecimal(out, line);
}

void WriteTie(Program& program, Line& out, const DeviceRecord& record, const TiedPin& tied, const RoutingEntry& entry,
              const TiedPin* all) {
  const uint8_t pin = record.configImage[kInterruptPinOffset];
  const uint8_t line = record.configImage[kInterruptLineOffset];
  AppendAddress(out, record.address);
  if (tied.tie == Tie::OtherPin) {
    out.Append(FERRO_FAR(" pin "));
    AppendHexDigits(out, pin, 2);
    out.Append(FERRO_FAR("h: not INTA-INTD"));
    out.End();
    return;
  }
  out.Append(FERRO_FAR(" INT"));
  out.Append(PinLetter(pin - 1u));
  out.Append(FERRO_FAR(": "));
  if (tied.tie == Tie::NoEntry) {
    out.Append(FERRO_FAR("no entry"));
  } else {
    out.Append(FERRO_FAR("entry "));
    WriteBusDevice(out, entry.bus, entry.device);
    out.Append(' ');
    WriteSlot(out, entry.slot);
    if (tied.tie == Tie::NotConnected) {
      out.Append(FERRO_FAR(", not connected"));
    } else {
      out.Append(FERRO_FAR(", link "));
      AppendHexDigits(out, tied.link, 2);
      out.Append(FERRO_FAR("h, IRQs "));
      WriteIrqs(out, tied.irqs);
    }
  }
  out.Append(FERRO_FAR("; "));
  WriteInterruptLine(out, line);
  out.End();
  if (tied.tie != Tie::Linked) return;

  const bool allowed = line < kIrqCount && (tied.irqs & (1u << line)) != 0;
  if (!allowed && line != kLineNotSet && line != kLineNotConnected) {
    out.Append(FERRO_FAR("    WARNING: Interrupt Line outside the link's IRQs"));
    out.End();
  }
  if (all == nullptr) return;
  bool first = true;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* other = program.table.PresentRecord(slot);
    if (other == nullptr || other == &record || all[slot].tie != Tie::Linked || all[slot].link != tied.link) continue;
    if (first) {
      out.Append(FERRO_FAR("    shares link "));
      AppendHexDigits(out, tied.link, 2);
      out.Append(FERRO_FAR("h with "));
    } else {
      out.Append(FERRO_FAR(", "));
    }
    AppendAddress(out, other->address);
    first = false;
  }
  if (!first) out.End();
}

// Each function's tie is kept per slot for the sharers' lines, on the stack,
// as far as the table's own 129 slots go. A table grown past them (ALL on a
// server, up to 4096 slots) is tied function by function, without sharers.
void ReportTies(Program& program, BiosArea& bios, const RoutingTable& table, Line& out) {
  const bool kept = program.table.lastSlot < static_cast<int>(kTableSlots);
  TiedPin tied[kTableSlots];
  RoutingEntry entry;
  bool anyPin = false;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* record = program.table.PresentRecord(slot);
    if (record == nullptr) continue;
    const TiedPin pin = TiePin(bios, table, *record, entry);
    if (kept) tied[slot] = pin;
    if (pin.tie != Tie::NoPin) anyPin = true;
  }
  if (!anyPin) return;
  out.Append(FERRO_FAR("Pins tied to the table at F"));
  WriteOffset(out, table.offset);
  out.Append(':');
  out.End();
  if (!kept) {
    out.Append(FERRO_FAR("    sharers left out: more than 129 functions"));
    out.End();
  }
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* record = program.table.PresentRecord(slot);
    if (record == nullptr) continue;
    // The tie again (its entry's numbers and slot), or for the first time.
    const TiedPin pin = TiePin(bios, table, *record, entry);
    if (pin.tie == Tie::NoPin) continue;
    WriteTie(program, out, *record, pin, entry, kept ? tied : nullptr);
  }
}

}  // namespace

bool FindRoutingTable(BiosArea& bios, uint32_t from, RoutingTable& table) {
  uint8_t start[kRoutingAlignment];
  for (uint32_t offset = from; offset + kRoutingAlignment <= BiosArea::kSize; offset += kRoutingAlignment) {
    bios.Read(offset, start, kRoutingAlignment);
    bool match = true;
    for (unsigned i = 0; i < kSignatureLength; ++i) match = match && start[i] == static_cast<uint8_t>(kSignature[i]);
    if (!match) continue;
    table = RoutingTable{};
    table.offset = offset;
    table.versionMinor = start[kVersionOffset];
    table.versionMajor = start[kVersionOffset + 1];
    table.size = Word(start + kSizeOffset);
    table.fault = Check(bios, table);
    if (table.fault == RoutingTableFault::None) {
      uint8_t header[kRoutingHeaderSize];
      bios.Read(offset, header, kRoutingHeaderSize);
      table.routerBus = header[kRouterBusOffset];
      table.routerDevice = static_cast<uint8_t>(header[kRouterDevFnOffset] >> 3);
      table.routerFunction = static_cast<uint8_t>(header[kRouterDevFnOffset] & 0x07);
      table.exclusiveIrqs = Word(header + kExclusiveOffset);
      table.compatibleVendor = Word(header + kCompatibleOffset);
      table.compatibleDevice = Word(header + kCompatibleOffset + 2);
      table.miniportData = Dword(header + kMiniportOffset);
    }
    return true;
  }
  return false;
}

uint32_t NextRoutingSearch(const RoutingTable& table) {
  if (table.fault == RoutingTableFault::None) return table.offset + table.size;
  return table.offset + kRoutingAlignment;
}

void ReadRoutingEntry(BiosArea& bios, const RoutingTable& table, unsigned index, RoutingEntry& entry) {
  uint8_t bytes[kRoutingEntrySize];
  bios.Read(table.offset + kRoutingHeaderSize + index * kRoutingEntrySize, bytes, kRoutingEntrySize);
  entry.bus = bytes[kEntryBus];
  entry.device = static_cast<uint8_t>(bytes[kEntryDevice] >> 3);
  for (unsigned pin = 0; pin < kRoutingPins; ++pin) {
    const uint8_t* wired = bytes + kEntryPins + pin * kEntryPinBytes;
    entry.pins[pin].link = wired[0];
    entry.pins[pin].irqs = Word(wired + 1);
  }
  entry.slot = bytes[kEntrySlot];
}

void ReportRoutingTable(Program& program) {
  // The report is not paged: its lines go through a pager that never stops.
  Pager pager(program, 0, false);
  Line out(pager);
  BiosArea* bios = program.platform.bios;
  const BiosArea::Access access = bios != nullptr ? bios->Open() : BiosArea::Access::Absent;
  if (access == BiosArea::Access::Absent) {
    out.Append(FERRO_FAR("No BIOS area"));
    out.End();
    return;
  }
  if (access == BiosArea::Access::Refused) {
    out.Append(FERRO_FAR("BIOS area unreadable: "));
    out.Append(bios->Refusal());
    out.End();
    return;
  }
  RoutingTable table;
  RoutingTable first;
  bool found = false;
  bool sound = false;
  for (uint32_t from = 0; FindRoutingTable(*bios, from, table); from = NextRoutingSearch(table)) {
    found = true;
    ReportTable(program, *bios, table, out);
    if (!sound && table.fault == RoutingTableFault::None) {
      first = table;
      sound = true;
    }
  }
  if (!found) {
    out.Append(FERRO_FAR("No "));
    out.Append(kTableName);
    out.End();
    return;
  }
  if (sound) ReportTies(program, *bios, first, out);
}

}  // namespace ferro
