#include "tests/reference/list_body.h"

#include "pci/pci_registers.h"

namespace ferro::reference {

namespace {

constexpr char kEndLine[] = "END";

constexpr char kVendorKind = 'V';
constexpr char kDeviceKind = 'D';
constexpr char kRevisionKind = 'R';
constexpr char kLimitKind = 'M';

void OpenGroup(Program& program, const Text& vendorLine, ListEntry& entry) {
  entry.vendorId = ParseListNumber(program, vendorLine);
  ParseListName(vendorLine, entry.vendorName);
  entry.level = MatchLevel::Vendor;
  entry.deviceId = 0xFFFF;
  entry.revisions = {0x00, 0xFF};
  entry.limit = 0xFF;
  entry.deviceName.Clear();
}

// The present records that carry the open group's vendor ID, in slot order.
// The entries of a group can match no other record, so each application
// visits only these, and most groups (vendors that no function has) none.
struct VendorSlots {
  uint8_t slot[kTableSlots];
  unsigned count;
};

// True when the entry, at level 2 or 3, names the record's device.
bool NamesDevice(const DeviceRecord& record, const ListEntry& entry) {
  if (entry.level == MatchLevel::Vendor || record.DeviceId() != entry.deviceId) return false;
  if (entry.level == MatchLevel::DeviceRevision) {
    const uint8_t revision = record.configImage[kRevisionIdOffset];
    if (revision < entry.revisions.lower || revision > entry.revisions.upper) return false;
  }
  return true;
}

// Finds the group's records and gives them the vendor name, which every
// application of the group would write again unchanged.
void OpenVendorSlots(DeviceTable& table, const ListEntry& entry, VendorSlots& slots) {
  slots.count = 0;
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    DeviceRecord* record = table.PresentRecord(slot);
    if (record == nullptr || record->VendorId() != entry.vendorId) continue;
    record->vendorName.Assign(entry.vendorName);
    slots.slot[slots.count++] = static_cast<uint8_t>(slot);
  }
}

// ApplyListEntry for the group's own records, the vendor name already given.
void ApplyToGroup(DeviceTable& table, const ListEntry& entry, const VendorSlots& slots) {
  for (unsigned i = 0; i < slots.count; ++i) {
    DeviceRecord& record = *table.slots[slots.slot[i]];
    if (!NamesDevice(record, entry)) continue;
    record.deviceName.Assign(entry.deviceName);
    record.readLimit = entry.limit;
  }
}

// A device by revision: line holds its first REV line. Applies every range
// and leaves in line the first line after them.
void ApplyRevisions(Program& program, ListReader& reader, ListEntry& entry, Text& line, const VendorSlots& slots) {
  while (ListLineKind(line) == kRevisionKind) {
    entry.revisions = ParseRevRange(program, line);
    ParseListName(line, entry.deviceName);
    entry.level = MatchLevel::DeviceRevision;
    reader.ReadListLine(line);
    if (ListLineKind(line) == kLimitKind) {
      entry.limit = ParseListByte(program, line);
      reader.ReadListLine(line);
    }
    ApplyToGroup(program.table, entry, slots);
  }
  ApplyToGroup(program.table, entry, slots);
}

// One vendor group, from its VENDOR line in line; leaves in line the group's
// closing line, the first line that did not continue it.
void ApplyGroup(Program& program, ListReader& reader, ListEntry& entry, Text& line, Text& pending) {
  OpenGroup(program, line, entry);
  VendorSlots slots;
  OpenVendorSlots(program.table, entry, slots);
  reader.ReadListLine(line);
  while (ListLineKind(line) == kDeviceKind) {
    entry.deviceId = ParseListNumber(program, line);
    reader.ReadListLine(pending);
    const char next = ListLineKind(pending);
    if (next == kRevisionKind) {
      // The DEVICE line's own name is not used: its revisions name it.
      line = pending;
      ApplyRevisions(program, reader, entry, line, slots);
    } else if (next == kLimitKind) {
      ParseListName(line, entry.deviceName);
      entry.level = MatchLevel::Device;
      entry.limit = ParseListByte(program, pending);
      reader.ReadListLine(line);
      ApplyToGroup(program.table, entry, slots);
    } else {
      // A named device. The line after it (a comment, the next DEVICE line,
      // or any other line) is taken up as the current line, so that it
      // continues or closes the group like any other.
      ParseListName(line, entry.deviceName);
      entry.level = MatchLevel::Device;
      line = pending;
      ApplyToGroup(program.table, entry, slots);
    }
  }
  ApplyToGroup(program.table, entry, slots);
}

}  // namespace

void ApplyListEntry(DeviceTable& table, const ListEntry& entry) {
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    DeviceRecord* record = table.PresentRecord(slot);
    if (record == nullptr || record->VendorId() != entry.vendorId) continue;
    record->vendorName.Assign(entry.vendorName);
    if (!NamesDevice(*record, entry)) continue;
    record->deviceName.Assign(entry.deviceName);
    record->readLimit = entry.limit;
  }
}

void ApplyListBody(Program& program, ListReader& reader) {
  ListEntry entry;
  Text line;
  Text pending;
  for (;;) {
    reader.ReadListLine(line);
    // A closing line is consumed with its group: END there still ends the
    // body, any other line is dropped.
    if (ListLineKind(line) == kVendorKind) ApplyGroup(program, reader, entry, line, pending);
    if (line.Equals(kEndLine) || reader.Exhausted()) return;
  }
}

}  // namespace ferro::reference
