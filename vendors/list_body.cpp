// One pass over the list's body: a vendor's group is applied only to the records of its vendor ID, found by an index.
#include "vendors/list_body.h"

#include "pci/pci_registers.h"

namespace ferro {

namespace {

constexpr char kEndLine[] = "END";

// The present records that carry the open group's vendor ID, in slot order:
// their run in the vendor index. The entries of a group can match no other
// record, so each application visits only these, and most groups (vendors
// that no function has) none.
struct VendorSlots {
  const uint16_t* slot;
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

// The group's records with the device ID: their run within the group's,
// which the index orders by device ID, found by a binary search, so that a
// vendor with hundreds of functions (a server's uncore devices) costs a
// device line no more than a few comparisons.
VendorSlots DeviceSlots(const DeviceTable& table, uint16_t deviceId, const VendorSlots& slots) {
  unsigned low = 0;
  unsigned high = slots.count;
  while (low < high) {
    const unsigned middle = (low + high) / 2;
    if (table.slots[slots.slot[middle]]->DeviceId() < deviceId) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  unsigned end = low;
  while (end < slots.count && table.slots[slots.slot[end]]->DeviceId() == deviceId) ++end;
  return VendorSlots{slots.slot + low, end - low};
}

// True when the entry names a record of the group, so that its name is
// needed: names are read from the list only for the records that take them.
bool NamesAnyDevice(const DeviceTable& table, const ListEntry& entry, const VendorSlots& slots) {
  const VendorSlots device = DeviceSlots(table, entry.deviceId, slots);
  for (unsigned i = 0; i < device.count; ++i) {
    if (NamesDevice(*table.slots[device.slot[i]], entry)) return true;
  }
  return false;
}

// The same for a named device: a record of the group with the device ID.
bool HasDevice(const DeviceTable& table, uint16_t deviceId, const VendorSlots& slots) {
  return DeviceSlots(table, deviceId, slots).count != 0;
}

// A record's place in the index: vendor ID, then device ID.
uint32_t SortKey(const DeviceTable& table, uint16_t slot) {
  const DeviceRecord& record = *table.slots[slot];
  return static_cast<uint32_t>(record.VendorId()) << 16 | record.DeviceId();
}

// The present records ordered by vendor ID and within a vendor by device
// ID, records alike in slot order, built once for the body: a VENDOR line
// then finds its records by a binary search instead of a walk over the
// table, and a DEVICE line its own among them. The slot numbers lie in
// own, or for a table grown by ALL in the room the table keeps for them.
struct VendorIndex {
  uint16_t own[kTableSlots];
  uint16_t* slot;
  unsigned count;
};

// True when slot a comes before slot b: by key, records alike by slot.
bool Before(const DeviceTable& table, uint16_t a, uint16_t b) {
  const uint32_t keyA = SortKey(table, a);
  const uint32_t keyB = SortKey(table, b);
  return keyA < keyB || (keyA == keyB && a < b);
}

// Heapsort of the slot numbers by key and slot number: in place, and since
// no two slots are alike, in the one order that a stable sort by key gives.
[[gnu::noinline, gnu::optimize("Os")]] void HeapSortSlots(const DeviceTable& table, uint16_t* slot, unsigned count) {
  // Moves the slot at root down until both children come before it.
  auto sift = [&](unsigned root, unsigned end) {
    const uint16_t moving = slot[root];
    for (;;) {
      unsigned child = 2 * root + 1;
      if (child >= end) break;
      if (child + 1 < end && Before(table, slot[child], slot[child + 1])) ++child;
      if (!Before(table, moving, slot[child])) break;
      slot[root] = slot[child];
      root = child;
    }
    slot[root] = moving;
  };
  for (unsigned root = count / 2; root-- > 0;) sift(root, count);
  for (unsigned end = count; end-- > 1;) {
    const uint16_t top = slot[0];
    slot[0] = slot[end];
    slot[end] = top;
    sift(0, end);
  }
}

// A stable sort by key in four passes of one byte each, lowest first, over
// scratch room of count slots and 256 counters: linear in the records, for
// the tables of thousands that ALL grows.
[[gnu::noinline, gnu::optimize("Os")]] void RadixSortSlots(const DeviceTable& table, uint16_t* slot, unsigned count,
                                                           uint16_t* scratch, uint16_t* counts) {
  uint16_t* from = slot;
  uint16_t* to = scratch;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    for (unsigned i = 0; i < 256; ++i) counts[i] = 0;
    for (unsigned i = 0; i < count; ++i) ++counts[SortKey(table, from[i]) >> shift & 0xFF];
    unsigned total = 0;
    for (unsigned i = 0; i < 256; ++i) {
      const unsigned here = counts[i];
      counts[i] = static_cast<uint16_t>(total);
      total += here;
    }
    for (unsigned i = 0; i < count; ++i) to[counts[SortKey(table, from[i]) >> shift & 0xFF]++] = from[i];
    uint16_t* swap = from;
    from = to;
    to = swap;
  }
  // Four passes end where they began, in slot.
}

[[gnu::noinline, gnu::optimize("Os")]] void BuildVendorIndex(Program& program, VendorIndex& index) {
  const DeviceTable& table = program.table;
  index.slot = table.vendorOrder != nullptr ? table.vendorOrder : index.own;
  index.count = 0;
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    if (table.PresentRecord(slot) != nullptr) index.slot[index.count++] = static_cast<uint16_t>(slot);
  }
  // A grown table is sorted in linear time when the heap has room for the
  // passes; the table's own 129 slots, or a heap without room, in place.
  if (table.vendorOrder != nullptr && index.count > kTableSlots) {
    void* room = program.platform.heap.AllocateWorkspace((index.count + 256) * sizeof(uint16_t));
    if (room != nullptr) {
      uint16_t* scratch = static_cast<uint16_t*>(room);
      RadixSortSlots(table, index.slot, index.count, scratch, scratch + index.count);
      return;
    }
  }
  HeapSortSlots(table, index.slot, index.count);
}

// The records of the vendor: their run in the index, by a binary search.
VendorSlots FindVendorSlots(const DeviceTable& table, const VendorIndex& index, uint16_t vendorId) {
  unsigned low = 0;
  unsigned high = index.count;
  while (low < high) {
    const unsigned middle = (low + high) / 2;
    if (table.slots[index.slot[middle]]->VendorId() < vendorId) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  unsigned end = low;
  while (end < index.count && table.slots[index.slot[end]]->VendorId() == vendorId) ++end;
  return VendorSlots{index.slot + low, end - low};
}

// Sets the entry as a VENDOR line opens a group, finds the group's records
// and gives them the vendor name, which every application of the group
// would write again unchanged.
void OpenGroup(Program& program, const VendorIndex& index, const ListLine& vendorLine, ListEntry& entry,
               VendorSlots& slots) {
  entry.vendorId = ParseListNumber(program, vendorLine);
  entry.level = MatchLevel::Vendor;
  entry.deviceId = 0xFFFF;
  entry.revisions = {0x00, 0xFF};
  entry.limit = 0xFF;
  entry.deviceName.Clear();
  DeviceTable& table = program.table;
  slots = FindVendorSlots(table, index, entry.vendorId);
  if (slots.count != 0) ParseListName(vendorLine, entry.vendorName);
  for (unsigned i = 0; i < slots.count; ++i) table.slots[slots.slot[i]]->vendorName.Assign(entry.vendorName);
}

// Writes the entry's names and limit into the group's records it matches,
// the vendor name already given.
void ApplyToGroup(DeviceTable& table, const ListEntry& entry, const VendorSlots& slots) {
  const VendorSlots device = DeviceSlots(table, entry.deviceId, slots);
  for (unsigned i = 0; i < device.count; ++i) {
    DeviceRecord& record = *table.slots[device.slot[i]];
    if (!NamesDevice(record, entry)) continue;
    record.deviceName.Assign(entry.deviceName);
    record.readLimit = entry.limit;
    table.MarkLimitListed(device.slot[i]);
  }
}

// A device by revision: line holds its first REV line. Applies every range
// and leaves in line the first line after them; named tells whether the
// last range names a record of the group.
void ApplyRevisions(Program& program, ListReader& reader, ListEntry& entry, ListLine& line, const VendorSlots& slots,
                    bool& named) {
  while (ListLineKind(line) == kListRevisionRangeKind) {
    entry.revisions = ParseRevRange(program, line);
    entry.level = MatchLevel::DeviceRevision;
    named = NamesAnyDevice(program.table, entry, slots);
    if (named) ParseListName(line, entry.deviceName);
    line = reader.ReadListLine();
    if (ListLineKind(line) == kListReadLimitKind) {
      entry.limit = ParseListByte(program, line);
      line = reader.ReadListLine();
    }
    if (named) ApplyToGroup(program.table, entry, slots);
  }
  if (named) ApplyToGroup(program.table, entry, slots);
}

// The group of a vendor that no function has: its lines are read as a
// group's are, every number checked, but nothing is looked up or applied.
// Leaves in line the group's closing line. One line read per turn, what
// the line before was telling what this one may be.
[[gnu::noinline]] void PassGroup(Program& program, ListReader& reader, ListLine& line) {
  enum { kInGroup, kAfterDevice, kAfterRevision, kAfterRevisionLimit } state = kInGroup;
  for (;;) {
    line = reader.ReadListLine();
    const char kind = ListLineKind(line);
    if (kind == kListRevisionRangeKind && state != kInGroup) {
      ParseRevRange(program, line);
      state = kAfterRevision;
      continue;
    }
    if (kind == kListReadLimitKind && (state == kAfterDevice || state == kAfterRevision)) {
      ParseListByte(program, line);
      state = state == kAfterRevision ? kAfterRevisionLimit : kInGroup;
      continue;
    }
    // Any other line continues the group as a DEVICE line or closes it.
    if (kind != kListDeviceKind) return;
    ParseListNumber(program, line);
    state = kAfterDevice;
  }
}

// One vendor group, from its VENDOR line in line; leaves in line the group's
// closing line, the first line that did not continue it. Each line is done
// with before the next is read, since reading reuses its bytes. An entry
// that names no record of the group is not applied: it would change nothing.
void ApplyEntries(Program& program, ListReader& reader, ListEntry& entry, ListLine& line, const VendorSlots& slots);

void ApplyGroup(Program& program, ListReader& reader, const VendorIndex& index, ListEntry& entry, ListLine& line) {
  VendorSlots slots;
  OpenGroup(program, index, line, entry, slots);
  if (slots.count == 0) {
    PassGroup(program, reader, line);
    return;
  }
  line = reader.ReadListLine();
  ApplyEntries(program, reader, entry, line, slots);
}

// The device entries of a group whose records are slots, from the DEVICE
// line in line; leaves in line the first line that does not continue them.
void ApplyEntries(Program& program, ListReader& reader, ListEntry& entry, ListLine& line, const VendorSlots& slots) {
  bool named = false;  // the entry in hand names a record of the group
  while (ListLineKind(line) == kListDeviceKind) {
    entry.deviceId = ParseListNumber(program, line);
    // The DEVICE line's name, for a named device (the line after it tells);
    // a device by revision overwrites it before it is used.
    const bool hasDevice = HasDevice(program.table, entry.deviceId, slots);
    if (hasDevice) ParseListName(line, entry.deviceName);
    const ListLine pending = reader.ReadListLine();
    const char next = ListLineKind(pending);
    if (next == kListRevisionRangeKind) {
      // The DEVICE line's own name is not used: its revisions name it.
      line = pending;
      ApplyRevisions(program, reader, entry, line, slots, named);
    } else if (next == kListReadLimitKind) {
      entry.level = MatchLevel::Device;
      entry.limit = ParseListByte(program, pending);
      line = reader.ReadListLine();
      named = hasDevice;
      if (named) ApplyToGroup(program.table, entry, slots);
    } else {
      // A named device. The line after it (a comment, the next DEVICE line,
      // or any other line) is taken up as the current line, so that it
      // continues or closes the group like any other.
      entry.level = MatchLevel::Device;
      line = pending;
      named = hasDevice;
      if (named) ApplyToGroup(program.table, entry, slots);
    }
  }
  if (named) ApplyToGroup(program.table, entry, slots);
}

// The lines of the body from the reader's position: groups applied, the
// lines between them passed over, up to END or the end of the data.
void ApplyBodyLines(Program& program, ListReader& reader, const VendorIndex& index, ListEntry& entry) {
  for (;;) {
    ListLine line = reader.ReadListLine();
    // A closing line is consumed with its group: END there still ends the
    // body, any other line is dropped.
    if (ListLineKind(line) == kListVendorKind) ApplyGroup(program, reader, index, entry, line);
    if (line.Equals(kEndLine) || reader.Exhausted()) return;
  }
}

// True when a record of the span's vendor has a device ID that one of its
// DEVICE lines may carry.
bool SpanNamesDevice(const DeviceTable& table, const VendorSlots& slots, const SpanRecord& span) {
  for (unsigned i = 0; i < slots.count; ++i) {
    const uint16_t device = table.slots[slots.slot[i]]->DeviceId();
    if (device >= span.deviceLow && device <= span.deviceHigh) return true;
  }
  return false;
}

// The first span record from low on whose vendors reach vendor, or
// list.spans: the records are in the order of their vendor IDs. Vendors
// come in ascending order, so the search gallops forward from where the
// last one ended (through the records' window: mostly no read), then halves.
bool FirstSpanOf(SpanRecords& records, unsigned low, uint16_t vendor, unsigned& first) {
  SpanRecord span;
  unsigned high = low;
  unsigned step = kSpanRecordWindow - 1;
  while (high < records.Count()) {
    // The window read for a probe reaches back to low where it can, so
    // that the halving after it finds its records in hand.
    if (!records.Get(high, span, high - low < kSpanRecordWindow ? high - low : 0)) return false;
    if (span.vendorHigh >= vendor) break;
    low = high + 1;
    high = low + step;
    step *= 2;
  }
  if (high > records.Count()) high = records.Count();
  while (low < high) {
    // Halving goes both ways: the window is read around the record.
    const unsigned middle = (low + high) / 2;
    if (!records.Get(middle, span, kSpanRecordWindow / 2)) return false;
    if (span.vendorHigh < vendor) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  first = low;
  return true;
}

// Goes through the spans that can name a function of the table, vendor by
// vendor in the order of the index of records, which is the list's order,
// and applies each as the reading of the whole list would. False as soon as
// a record or a span does not check out: the index does not fit the list
// then.
bool WalkIndex(Program& program, ListReader& reader, const ListIndex& list, const VendorIndex& index) {
  DeviceTable& table = program.table;
  SpanRecords records(program.platform.system, reader.Handle(), list, reader.SpareBytes());
  ListEntry entry;
  SpanRecord span;
  unsigned cursor = 0;
  uint32_t lastRead = 0;  // the span read last; 0 for none, since none begins there
  for (unsigned at = 0; at < index.count;) {
    const uint16_t vendor = table.slots[index.slot[at]]->VendorId();
    const VendorSlots slots = FindVendorSlots(table, index, vendor);
    at = static_cast<unsigned>(slots.slot - index.slot) + slots.count;
    unsigned first = 0;
    if (!FirstSpanOf(records, cursor, vendor, first)) return false;
    cursor = first;
    for (unsigned number = first; number < list.spans; ++number) {
      if (!records.Get(number, span)) return false;
      if (span.vendorLow > vendor) break;
      // The vendor's groups may share their last span with the next vendor.
      cursor = number;
      const bool needed = span.startsGroup ? span.vendorLow <= vendor && vendor <= span.vendorHigh
                                           : span.vendorLow == vendor && SpanNamesDevice(table, slots, span);
      if (!needed || span.offset == lastRead) continue;
      uint16_t checksum = 0;
      if (!reader.ReadSpan(span.offset, span.length, checksum) || checksum != span.checksum) return false;
      lastRead = span.offset;
      if (span.startsGroup) {
        ApplyBodyLines(program, reader, index, entry);
      } else {
        // More entries of the group that an earlier span opened.
        entry.vendorId = vendor;
        entry.limit = span.limit;
        ListLine line = reader.ReadListLine();
        ApplyEntries(program, reader, entry, line, slots);
      }
    }
  }
  return true;
}

// The records as the phase found them, for the reading of the whole list
// after an index that did not fit: no names, read limit 0, no limit from
// the list (the phase is the first to write them).
void ClearNames(DeviceTable& table, const VendorIndex& index) {
  for (unsigned i = 0; i < index.count; ++i) {
    const uint16_t slot = index.slot[i];
    DeviceRecord& record = *table.slots[slot];
    record.vendorName.Clear();
    record.deviceName.Clear();
    record.readLimit = 0;
    table.limitListed[slot / 8] = static_cast<uint8_t>(table.limitListed[slot / 8] & ~(1u << (slot % 8)));
  }
}

}  // namespace

void ApplyListBody(Program& program, ListReader& reader) {
  ListEntry entry;
  VendorIndex index;
  BuildVendorIndex(program, index);
  ApplyBodyLines(program, reader, index, entry);
}

bool ApplyIndexedBody(Program& program, ListReader& reader, const ListIndex& list) {
  VendorIndex index;
  BuildVendorIndex(program, index);
  if (WalkIndex(program, reader, list, index)) return true;
  // Each span is checked before it is applied; one that does not check out
  // leaves the table as it was for the reading of the whole list.
  ClearNames(program.table, index);
  return false;
}

}  // namespace ferro
