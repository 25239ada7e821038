// The vendor-list reader as it was before it read lines in place, kept
// unchanged as the reference that the differential test holds the product's
// reader to. Not part of the program.
// The vendor data phase: finds the vendor list and gives the found functions
// their names and read limits.
#ifndef FERRO_TESTS_REFERENCE_VENDOR_LIST_H
#define FERRO_TESTS_REFERENCE_VENDOR_LIST_H

#include "run/program.h"

namespace ferro::reference {

void LoadVendorList(Program& program);

}  // namespace ferro::reference

#endif
