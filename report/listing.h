// The device listing: a heading per bus and two lines per function.
#ifndef FERRO_REPORT_LISTING_H
#define FERRO_REPORT_LISTING_H

#include "report/pager.h"
#include "run/program.h"

namespace ferro {

// Prints a heading per bus and two lines per present function, in slot
// order, each function followed by its detailed decode in DETAIL mode and
// its capability lines with CAPS, all through the pager.
void ListDevices(Program& program, Pager& pager);

}  // namespace ferro

#endif
