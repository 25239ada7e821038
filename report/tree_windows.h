// The address windows a bridge forwards to the buses behind it, decoded from
// its captured header: a PCI-to-PCI bridge's I/O, memory and prefetchable
// memory window, a CardBus bridge's two memory and two I/O windows.
#ifndef FERRO_REPORT_TREE_WINDOWS_H
#define FERRO_REPORT_TREE_WINDOWS_H

#include <stdint.h>

#include "report/line.h"
#include "run/device_table.h"

namespace ferro {

enum class WindowKind : uint8_t { Io, Memory, Prefetchable };

// One window. Addresses are kept as two 32-bit halves, so that the 64-bit
// prefetchable window needs no 64-bit arithmetic (the DOS build has none).
struct BridgeWindow {
  WindowKind kind;
  bool typesKnown;  // the base and limit registers name the same, known width
  uint8_t digits;   // hex digits the addresses are written with: 4, 8 or 16
  uint32_t baseHigh;
  uint32_t baseLow;
  uint32_t limitHigh;
  uint32_t limitLow;
  uint8_t baseType;   // the type bits of the base register, for the report
  uint8_t limitType;  // and of the limit register

  // A window is open when its base is not above its limit.
  bool Open() const { return baseHigh < limitHigh || (baseHigh == limitHigh && baseLow <= limitLow); }
};

constexpr unsigned kMostBridgeWindows = 4;

struct BridgeWindows {
  BridgeWindow windows[kMostBridgeWindows];
  unsigned count;
};

// The windows of a header type 1 or 2 record; none for any other layout.
BridgeWindows DecodeBridgeWindows(const DeviceRecord& record);

// Appends "I/O 5000h-5FFFh", "memory none", ...: the kind, then base and
// limit in hex each followed by h, or "none" when the window is closed.
void AppendWindowText(const BridgeWindow& window, Line& out);

}  // namespace ferro

#endif
