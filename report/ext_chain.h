// The extended capability chain of a function (keyword EXT): walked from
// 100h, one counted line per capability after its capability lines, each
// "  [100h] 0001h Advanced Error Reporting v2" and what its decoder says,
// and one line that says why a broken chain ends.
#ifndef FERRO_REPORT_EXT_CHAIN_H
#define FERRO_REPORT_EXT_CHAIN_H

#include <stdint.h>

#include "pci/capability_registers.h"
#include "report/line.h"
#include "run/program.h"

namespace ferro {

// Where a function's extended bytes come from: the window, for the record in
// slot of a run, or an image of 100h-FFFh in memory (a test's registers).
struct ExtendedSource {
  Program* program = nullptr;
  uint16_t slot = 0;
  const uint8_t* image = nullptr;  // 3840 bytes, offset 100h first

  // Set by a read of a field that lies beyond FFFh (a capability near the
  // end of the space whose registers would run past it): nothing is read
  // then, and the capability's line says so.
  mutable bool beyond = false;

  // The dword at offset (100h-FFCh); false when the window's read failed or
  // the offset lies beyond FFFh.
  bool Dword(uint16_t offset, uint32_t& value) const;
  // The same for a word (offset even).
  bool Word(uint16_t offset, uint16_t& value) const;
};

// 100h-FFFh holds 960 dwords, one capability each at most: a chain that
// goes on past them has come back to one already seen.
constexpr unsigned kExtendedDwords = 960;

enum class ExtendedEnd : uint8_t {
  Complete,       // a next pointer of 000h, or a header of all zeros or all ones
  BelowExtended,  // a next pointer into the first 256 bytes
  Loop,           // a pointer back to a capability already seen
  ReadFailed,     // the window's read failed
};

struct ExtendedCapability {
  uint16_t offset;
  uint16_t id;
  uint8_t version;
};

// The chain, one capability at a time (960 would not fit FERRO.EXE's stack).
class ExtendedWalk {
 public:
  explicit ExtendedWalk(const ExtendedSource& source) : source_(source) {}
  // The next capability; false at the end, which End() and Pointer() name.
  bool Next(ExtendedCapability& capability);
  ExtendedEnd End() const { return end_; }
  uint16_t Pointer() const { return pointer_; }

 private:
  const ExtendedSource& source_;
  uint16_t next_ = kExtendedFirst;
  uint16_t pointer_ = 0;
  ExtendedEnd end_ = ExtendedEnd::Complete;
  bool done_ = false;
  uint8_t seen_[kExtendedDwords / 8] = {};
};

// The name of an extended capability ID from the PCI-SIG's list;
// "Extended Capability" for any other.
FarText ExtendedCapabilityName(uint16_t id);

// The line of a capability, decoded as far as its registers say.
void ExtendedCapabilityLine(const ExtendedSource& source, const ExtendedCapability& capability, Line& line);

// The line that ends a broken chain; empty for a complete one.
void ExtendedEndLine(const ExtendedWalk& walk, Line& line);

// Writes the extended capability lines of the record in slot through the
// pager; a function without extended space gets none. When a
// read fails, one line says so and the extended part ends for the run.
void PrintExtendedCapabilities(Program& program, uint16_t slot, Pager& pager);

// With EXT, before the listing: the line that says there is no window, when
// there is none.
void PrintExtendedWindow(Program& program, Pager& pager);

}  // namespace ferro

#endif
