// The device listing with its pager.
#ifndef FERRO_REPORT_LISTING_H
#define FERRO_REPORT_LISTING_H

#include <stdint.h>

#include "run/program.h"

namespace ferro {

// Lines the driver has printed on the cleared screen when the listing
// starts: two banner lines, an empty line and the search line.
constexpr int16_t kLinesBeforeListing = 4;
// A page: the pager stops when this many lines have been counted.
constexpr int16_t kLinesPerPage = 23;

// Prints a heading per bus and two lines per present function, in slot
// order, each function followed by its detailed decode in DETAIL mode.
// Returns the pager's line count at the end, for a report that follows.
int16_t ListDevices(Program& program);

// The pager step after each counted line: when lineCounter reaches a full
// page, shows the prompt, waits for any key and starts the count again.
void CountLine(Program& program, int16_t& lineCounter);

}  // namespace ferro

#endif
