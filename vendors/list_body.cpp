#include "vendors/list_body.h"

#include "pci/pci_registers.h"

namespace ferro {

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

// True when a present record carries the vendor ID. The entries of a vendor
// that no function has would write nothing, so their walks over the table
// are left out; their lines are still read and their numbers still checked.
bool VendorPresent(const DeviceTable& table, uint16_t vendorId) {
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    const DeviceRecord* record = table.PresentRecord(slot);
    if (record != nullptr && record->VendorId() == vendorId) return true;
  }
  return false;
}

void ApplyIfPresent(DeviceTable& table, const ListEntry& entry, bool vendorPresent) {
  if (vendorPresent) ApplyListEntry(table, entry);
}

// A device by revision: line holds its first REV line. Applies every range
// and leaves in line the first line after them.
void ApplyRevisions(Program& program, ListReader& reader, ListEntry& entry, Text& line, bool vendorPresent) {
  while (ListLineKind(line) == kRevisionKind) {
    entry.revisions = ParseRevRange(program, line);
    ParseListName(line, entry.deviceName);
    entry.level = MatchLevel::DeviceRevision;
    reader.ReadListLine(line);
    if (ListLineKind(line) == kLimitKind) {
      entry.limit = ParseListByte(program, line);
      reader.ReadListLine(line);
    }
    ApplyIfPresent(program.table, entry, vendorPresent);
  }
  ApplyIfPresent(program.table, entry, vendorPresent);
}

// One vendor group, from its VENDOR line in line; leaves in line the group's
// closing line, the first line that did not continue it.
void ApplyGroup(Program& program, ListReader& reader, ListEntry& entry, Text& line, Text& pending) {
  OpenGroup(program, line, entry);
  const bool vendorPresent = VendorPresent(program.table, entry.vendorId);
  reader.ReadListLine(line);
  while (ListLineKind(line) == kDeviceKind) {
    entry.deviceId = ParseListNumber(program, line);
    reader.ReadListLine(pending);
    const char next = ListLineKind(pending);
    if (next == kRevisionKind) {
      // The DEVICE line's own name is not used: its revisions name it.
      line = pending;
      ApplyRevisions(program, reader, entry, line, vendorPresent);
    } else if (next == kLimitKind) {
      ParseListName(line, entry.deviceName);
      entry.level = MatchLevel::Device;
      entry.limit = ParseListByte(program, pending);
      reader.ReadListLine(line);
      ApplyIfPresent(program.table, entry, vendorPresent);
    } else {
      // A named device. The line after it (a comment, the next DEVICE line,
      // or any other line) is taken up as the current line, so that it
      // continues or closes the group like any other.
      ParseListName(line, entry.deviceName);
      entry.level = MatchLevel::Device;
      line = pending;
      ApplyIfPresent(program.table, entry, vendorPresent);
    }
  }
  ApplyIfPresent(program.table, entry, vendorPresent);
}

}  // namespace

void ApplyListEntry(DeviceTable& table, const ListEntry& entry) {
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    DeviceRecord* record = table.PresentRecord(slot);
    if (record == nullptr || record->VendorId() != entry.vendorId) continue;
    record->vendorName.Assign(entry.vendorName);
    if (entry.level == MatchLevel::Vendor || record->DeviceId() != entry.deviceId) continue;
    if (entry.level == MatchLevel::DeviceRevision) {
      const uint8_t revision = record->configImage[kRevisionIdOffset];
      if (revision < entry.revisions.lower || revision > entry.revisions.upper) continue;
    }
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

}  // namespace ferro
