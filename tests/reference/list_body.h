// The vendor-list reader as it was before it read lines in place, kept
// unchanged as the reference that the differential test holds the product's
// reader to. Not part of the program.
// Name and limit assignment: the body of the vendor list applied to the
// device table.
#ifndef FERRO_TESTS_REFERENCE_LIST_BODY_H
#define FERRO_TESTS_REFERENCE_LIST_BODY_H

#include <stdint.h>

#include "run/device_table.h"
#include "run/program.h"
#include "tests/reference/list_fields.h"
#include "tests/reference/list_reader.h"
#include "text/fixed_text.h"

namespace ferro::reference {

// How much of a function an entry names.
enum class MatchLevel : uint8_t {
  Vendor = 1,          // the vendor name only
  Device = 2,          // vendor and device
  DeviceRevision = 3,  // vendor, device and a range of revision IDs
};

// The entry in hand while the body is read.
struct ListEntry {
  MatchLevel level = MatchLevel::Vendor;
  uint16_t vendorId = 0;
  uint16_t deviceId = 0xFFFF;
  RevRange revisions = {0x00, 0xFF};
  uint8_t limit = 0xFF;
  Text vendorName;
  Text deviceName;
};

// Writes the entry's names and limit into every present record it matches.
void ApplyListEntry(DeviceTable& table, const ListEntry& entry);

// Reads the body from the line after the header up to END or the end of the
// data, applying every entry in list order. Ends the program on a malformed
// number.
void ApplyListBody(Program& program, ListReader& reader);

}  // namespace ferro::reference

#endif
