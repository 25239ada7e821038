// The PCI Express capability: version, device/port type, and the link's
// speed and width as it runs and as the function can run it, judged
// against the other end of the link where the walk found it.
#ifndef FERRO_REPORT_CAPS_EXPRESS_H
#define FERRO_REPORT_CAPS_EXPRESS_H

#include <stdint.h>

#include "pci/captured_space.h"
#include "report/line.h"

namespace ferro {

// Device/port types (capabilities register bits 7-4).
constexpr uint8_t kExpressEndpoint = 0x0;
constexpr uint8_t kExpressLegacyEndpoint = 0x1;
constexpr uint8_t kExpressRootPort = 0x4;
constexpr uint8_t kExpressUpstreamPort = 0x5;
constexpr uint8_t kExpressDownstreamPort = 0x6;
constexpr uint8_t kExpressToPciBridge = 0x7;
constexpr uint8_t kPciToExpressBridge = 0x8;
constexpr uint8_t kExpressIntegratedEndpoint = 0x9;
constexpr uint8_t kExpressEventCollector = 0xA;

// What one function's PCI Express capability says. Speeds are the
// standard's codes: 1 for 2.5 GT/s up to 6 for 64 GT/s.
struct ExpressFunction {
  uint8_t version;
  uint8_t type;
  bool captured;  // the registers up to the link status were captured
  bool hasLink;
  uint8_t speed;  // link status
  uint8_t width;
  uint8_t capableSpeed;  // link capabilities, or the highest speed of link capabilities 2
  uint8_t capableWidth;
};

// Reads the capability at offset.
ExpressFunction ReadExpressFunction(const CapturedSpace& space, uint8_t offset);

// The function faces its link upstream: its other end is a root port or a
// downstream port on the bus above.
bool FacesUpstream(const ExpressFunction& function);
// The function is a root port or downstream port: its other end is on its
// secondary bus.
bool IsDownstreamPort(const ExpressFunction& function);

// True when the link of function runs slower or narrower than both ends
// allow, with what both allow in speed and width; the rule of
// DescribePciExpress's " below".
bool RunsBelowBothEnds(const ExpressFunction& function, const ExpressFunction* partner, uint8_t& speed, uint8_t& width);

// True for the speed codes 1 (2.5 GT/s) to 6 (64 GT/s).
bool KnownLinkSpeed(uint8_t code);

// Appends the speed of a link speed code, "2.5" to "64", or "?".
void AppendSpeed(Line& line, uint8_t code);

// Appends " v2 Endpoint, link 2.5 GT/s x1, capable 2.5 GT/s x1" (the link
// parts only for a function that has a link). partner is the other end of
// the link when the walk found it, or null; the link gets " below S GT/s
// xW" when it runs slower or narrower than both ends allow (for an
// upstream-facing function without a partner, than the function allows;
// a downstream port without a partner is not judged).
void DescribePciExpress(const ExpressFunction& function, const ExpressFunction* partner, Line& line);

}  // namespace ferro

#endif
