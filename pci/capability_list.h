// The capability list of a function, walked from the header's pointer
// through the captured bytes: where each capability lies and what ID it
// has, and why a broken list ends. The CAPS report decodes it; the
// extended space's rule looks for the PCI Express capability in it.
#ifndef FERRO_PCI_CAPABILITY_LIST_H
#define FERRO_PCI_CAPABILITY_LIST_H

#include <stdint.h>

#include "pci/capability_registers.h"
#include "pci/captured_space.h"

namespace ferro {

// A list fits in 40h-FFh: 48 dwords, one capability each at most.
constexpr unsigned kMaxCapabilities = 48;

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

}  // namespace ferro

#endif
