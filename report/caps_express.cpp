#include "report/caps_express.h"

#include "pci/capability_registers.h"
#include "report/caps_decoders.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

constexpr unsigned kExpressHeaderBytes = 4;
constexpr unsigned kThroughLinkStatus = kLinkStatusOffset + 2;
constexpr uint16_t kVersionMask = 0x000F;
constexpr unsigned kTypeShift = 4;
constexpr uint16_t kTypeMask = 0x000F;
constexpr uint32_t kSpeedMask = 0x0000000Fu;
constexpr unsigned kWidthShift = 4;
constexpr uint32_t kWidthMask = 0x0000003Fu;
// Link capabilities 2: the supported link speeds vector, bit 1 for 2.5 GT/s.
constexpr uint32_t kSupportedSpeedsMask = 0x000000FEu;
constexpr uint8_t kHighestSpeedCode = 6;

// The speeds of the codes 1 to 6; "?" for any other.
FERRO_NAME_TABLE(kSpeeds, {1, "2.5"}, {2, "5"}, {3, "8"}, {4, "16"}, {5, "32"}, {6, "64"});

// The device/port types in the standard's words; types 2 and 3 have none.
FERRO_NAME_TABLE(kTypeNames, {0x0, "Endpoint"}, {0x1, "Legacy Endpoint"}, {0x4, "Root Port"}, {0x5, "Upstream Port"},
                 {0x6, "Downstream Port"}, {0x7, "PCI Express to PCI bridge"}, {0x8, "PCI to PCI Express bridge"},
                 {0x9, "Root Complex Integrated Endpoint"}, {0xA, "Root Complex Event Collector"});

bool KnownSpeed(uint8_t code) { return code >= 1 && code <= kHighestSpeedCode; }

void AppendSpeedWidth(Line& line, uint8_t speed, uint8_t width) {
  line.Append(kSpeeds.NameOr(speed, FERRO_FAR("?")));
  line.Append(FERRO_FAR(" GT/s x"));
  AppendDecimal(line, width);
}

uint8_t Lower(uint8_t a, uint8_t b) { return a < b ? a : b; }

}  // namespace

ExpressFunction ReadExpressFunction(const CapturedSpace& space, uint8_t offset) {
  ExpressFunction function{};
  if (!space.Holds(offset, kExpressHeaderBytes)) return function;
  const uint16_t capabilities = space.Word(offset + kExpressCapabilitiesOffset);
  function.version = static_cast<uint8_t>(capabilities & kVersionMask);
  function.type = static_cast<uint8_t>((capabilities >> kTypeShift) & kTypeMask);
  function.hasLink = function.type != kExpressIntegratedEndpoint && function.type != kExpressEventCollector;
  function.captured = space.Holds(offset, kThroughLinkStatus);
  if (!function.captured || !function.hasLink) return function;
  const uint32_t linkCapabilities = space.Dword(offset + kLinkCapabilitiesOffset);
  const uint16_t linkStatus = space.Word(offset + kLinkStatusOffset);
  function.speed = static_cast<uint8_t>(linkStatus & kSpeedMask);
  function.width = static_cast<uint8_t>((linkStatus >> kWidthShift) & kWidthMask);
  function.capableSpeed = static_cast<uint8_t>(linkCapabilities & kSpeedMask);
  function.capableWidth = static_cast<uint8_t>((linkCapabilities >> kWidthShift) & kWidthMask);
  // From version 2 on, link capabilities 2 lists every supported speed;
  // where it does, its highest one is what the function can do.
  if (function.version >= 2 && space.Holds(offset + kLinkCapabilities2Offset, 4)) {
    const uint32_t speeds = space.Dword(offset + kLinkCapabilities2Offset) & kSupportedSpeedsMask;
    for (uint8_t code = 7; code >= 1; --code) {
      if ((speeds & (1u << code)) != 0) {
        function.capableSpeed = code;
        break;
      }
    }
  }
  return function;
}

bool FacesUpstream(const ExpressFunction& function) {
  switch (function.type) {
    case kExpressEndpoint:
    case kExpressLegacyEndpoint:
    case kExpressUpstreamPort:
    case kExpressToPciBridge:
      return true;
    default:
      return false;
  }
}

bool IsDownstreamPort(const ExpressFunction& function) {
  return function.type == kExpressRootPort || function.type == kExpressDownstreamPort;
}

bool RunsBelowBothEnds(const ExpressFunction& function, const ExpressFunction* partner, uint8_t& speed,
                       uint8_t& width) {
  if (!function.hasLink || !function.captured) return false;
  // What both ends allow: the lower of the two ends' capabilities.
  const bool judged = partner != nullptr ? partner->captured && partner->hasLink : FacesUpstream(function);
  speed = function.capableSpeed;
  width = function.capableWidth;
  if (partner != nullptr) {
    speed = Lower(speed, partner->capableSpeed);
    width = Lower(width, partner->capableWidth);
  }
  return judged && KnownSpeed(speed) && (function.speed < speed || function.width < width);
}

bool KnownLinkSpeed(uint8_t code) { return KnownSpeed(code); }

void AppendSpeed(Line& line, uint8_t code) { line.Append(kSpeeds.NameOr(code, FERRO_FAR("?"))); }

void DescribePciExpress(const ExpressFunction& function, const ExpressFunction* partner, Line& line) {
  line.Append(FERRO_FAR(" v"));
  AppendDecimal(line, function.version);
  line.Append(' ');
  FarText name(nullptr);
  if (kTypeNames.Find(function.type, name)) {
    line.Append(name);
  } else {
    line.Append(FERRO_FAR("type "));
    AppendDecimal(line, function.type);
  }
  if (!function.hasLink) return;
  if (!function.captured) {
    line.Append(kBeyondReadLimit);
    return;
  }
  line.Append(FERRO_FAR(", link "));
  AppendSpeedWidth(line, function.speed, function.width);
  uint8_t bothSpeed = 0;
  uint8_t bothWidth = 0;
  if (RunsBelowBothEnds(function, partner, bothSpeed, bothWidth)) {
    line.Append(FERRO_FAR(" below "));
    AppendSpeedWidth(line, bothSpeed, bothWidth);
  }
  line.Append(FERRO_FAR(", capable "));
  AppendSpeedWidth(line, function.capableSpeed, function.capableWidth);
}

}  // namespace ferro
