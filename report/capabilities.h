// The capability list of a function (keyword CAPS): walked from the
// header's pointer, one counted line per capability after the function's
// listing lines, and one line that says why a broken list ends.
#ifndef FERRO_REPORT_CAPABILITIES_H
#define FERRO_REPORT_CAPABILITIES_H

#include <stdint.h>

#include "report/captured_space.h"
#include "report/pci_express.h"
#include "run/program.h"
#include "text/fixed_text.h"

namespace ferro {

// A list fits in 40h-FFh: 48 dwords, one capability each at most.
constexpr unsigned kMaxCapabilities = 48;
constexpr uint8_t kFirstCapabilityOffset = 0x40;

enum class ListEnd : uint8_t {
  Complete,         // a next pointer of 00h, or no list at all
  PointerNotRead,   // the header's pointer register lies beyond the read limit
  BelowHeader,      // a pointer into the header, below 40h
  BeyondReadLimit,  // a pointer at or beyond the read limit
  Loop,             // a pointer back to a capability already seen
  TooManyEntries,   // more than 48 capabilities
};

struct CapabilityList {
  uint8_t count;
  uint8_t offsets[kMaxCapabilities];
  uint8_t ids[kMaxCapabilities];
  ListEnd end;
  uint8_t pointer;  // the pointer (or pointer register) that ended a broken list
};

// Walks the list of a function: none unless status bit 4 is set; the
// pointer at 34h (header types 0 and 1) or 14h (type 2), its two low bits
// ignored; never reads a byte that was not captured.
void WalkCapabilities(const CapturedSpace& space, CapabilityList& list);

// The offset of the first capability with this ID, or 0 for none.
uint8_t FindCapability(const CapturedSpace& space, uint8_t id);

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
void CapabilityLine(const DeviceTable& table, uint16_t slot, const CapabilityList& list, unsigned index, Text& line);

// The line that ends a broken list; empty for a complete one.
void ListEndLine(const CapturedSpace& space, const CapabilityList& list, Text& line);

// Writes the capability lines of the record in slot, each one counted by
// the pager.
void PrintCapabilities(Program& program, uint16_t slot, int16_t& lineCounter);

}  // namespace ferro

#endif
