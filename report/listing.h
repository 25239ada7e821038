// The device listing with its pager.
#ifndef FERRO_REPORT_LISTING_H
#define FERRO_REPORT_LISTING_H

#include "driver/program.h"

namespace ferro {

void ListDevices(Program& program);

}  // namespace ferro

#endif
