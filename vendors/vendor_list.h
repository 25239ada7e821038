// The vendor data phase: finds the vendor list and gives the found functions
// their names and read limits.
#ifndef FERRO_VENDORS_VENDOR_LIST_H
#define FERRO_VENDORS_VENDOR_LIST_H

#include "run/program.h"

namespace ferro {

void LoadVendorList(Program& program);

}  // namespace ferro

#endif
