// Name and limit assignment: the body of the vendor list applied to the
// device table.
#ifndef FERRO_VENDORS_LIST_BODY_H
#define FERRO_VENDORS_LIST_BODY_H

#include <stdint.h>

#include "run/device_table.h"
#include "run/program.h"
#include "text/fixed_text.h"
#include "vendors/list_fields.h"
#include "vendors/list_index.h"
#include "vendors/list_reader.h"

namespace ferro {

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

// Reads the body from the line after the header up to END or the end of the
// data, applying every entry in list order. Ends the program on a malformed
// number.
void ApplyListBody(Program& program, ListReader& reader);

// The same through the index of the list: only the spans of the body that
// can name a function of the table are read, each checked against the
// index before it is applied. False when the index does not fit the list,
// the records' names and limits then cleared as the phase found them; the
// body must then be read whole.
bool ApplyIndexedBody(Program& program, ListReader& reader, const ListIndex& list);

}  // namespace ferro

#endif
