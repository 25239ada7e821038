// The capability list of a function (keyword CAPS): walked from the
// header's pointer, one counted line per capability after the function's
// listing lines, and one line that says why a broken list ends.
#ifndef FERRO_REPORT_CAPS_LIST_H
#define FERRO_REPORT_CAPS_LIST_H

#include <stdint.h>

#include "pci/capability_list.h"
#include "pci/captured_space.h"
#include "report/caps_express.h"
#include "report/line.h"
#include "run/program.h"

namespace ferro {

// The offset of the record's PCI Express capability, or 0 for none.
uint8_t ExpressOffset(const DeviceRecord& record);

// The slot of the other end of the link of function, the record in slot,
// or -1 when the walk did not find it: for an upstream-facing function the
// root port or downstream port whose secondary bus is the function's bus;
// for such a port an upstream-facing function on its secondary bus. The
// first in slot order; partner gets its capability.
int FindLinkPartner(const DeviceTable& table, uint16_t slot, const ExpressFunction& function, ExpressFunction& partner);

// The line of the capability at index of the list, for the record in slot:
// "  [40h] 01h Power Management v3 D0". The PCI Express line looks for the
// link's other end in the table.
void CapabilityLine(const DeviceTable& table, uint16_t slot, const CapabilityList& list, unsigned index, Line& line);

// The line that ends a broken list; empty for a complete one.
void ListEndLine(const CapturedSpace& space, const CapabilityList& list, Line& line);

// Writes the capability lines of the record in slot through the pager.
void PrintCapabilities(Program& program, uint16_t slot, Pager& pager);

}  // namespace ferro

#endif
