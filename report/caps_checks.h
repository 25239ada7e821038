// The link checks of CAPS: what a PCI Express function's device, link,
// slot and second link registers say about its payload size, ASPM, errors,
// slot, target speed and link state, the judgements across a link from
// both of its ends, and the summary of every finding after the listing.
#ifndef FERRO_REPORT_CAPS_CHECKS_H
#define FERRO_REPORT_CAPS_CHECKS_H

#include <stdint.h>

#include "pci/captured_space.h"
#include "report/caps_express.h"
#include "report/line.h"
#include "report/pager.h"
#include "run/program.h"

namespace ferro {

// The settings and state of one function, read from its PCI Express
// capability. Sizes and speeds are the registers' codes: a payload code
// of 0 is 128 bytes, 5 is 4096, 6 and 7 are reserved.
struct ExpressState {
  bool deviceRead;         // device capabilities, control and status were captured
  uint8_t payloadCapable;  // device capabilities bits 2-0
  uint8_t payload;         // device control bits 7-5
  uint8_t readRequest;     // device control bits 14-12
  uint8_t errors;          // device status bits 3-0
  bool linkRead;           // link capabilities, control and status were captured
  uint8_t aspmSupported;   // link capabilities bits 11-10
  uint8_t aspmEnabled;     // link control bits 1-0
  bool commonClock;        // link control bit 6
  bool autonomousChange;   // link status bit 15
  bool training;           // link status bit 11
  bool linkActive;         // link status bit 13
  bool activeReported;     // link capabilities bit 20: bit 13 means something
  bool hasSlot;            // a root or downstream port whose capabilities bit 8 is set
  bool slotRead;           // slot capabilities and status were captured
  uint16_t slotNumber;     // slot capabilities bits 31-19
  bool cardPresent;        // slot status bit 6
  bool powerFault;         // slot status bit 1
  bool link2Read;          // version 2 or later, link control 2 and status 2 captured
  uint8_t targetSpeed;     // link control 2 bits 3-0, 1 where they are 0
  bool targetHeld;         // the target is this function's: not function 1-7 of a card
  bool equalized;          // link status 2 bit 1
};

ExpressState ReadExpressState(const CapturedSpace& space, uint8_t offset, const ExpressFunction& function);

// The kinds of finding, one bit each, in the summary's order.
enum ExpressFinding : uint16_t {
  kFindingBelowBoth = 1u << 0,        // the link runs below what both ends allow
  kFindingPayloadAbove = 1u << 1,     // the card's payload above its port's
  kFindingPayloadBelow = 1u << 2,     // both ends' payload below what both can do
  kFindingAspmOneEnd = 1u << 3,       // ASPM enabled at one end only
  kFindingClockOneEnd = 1u << 4,      // common clock set at one end only
  kFindingTargetBelow = 1u << 5,      // a target speed below what both ends can do
  kFindingErrors = 1u << 6,           // device status has errors detected
  kFindingPowerFault = 1u << 7,       // the slot latched a power fault
  kFindingEqualization = 1u << 8,     // equalization incomplete at 8 GT/s or above
  kFindingChangedByItself = 1u << 9,  // the link changed its speed or width by itself
  kFindingTraining = 1u << 10,        // the link is training
  kFindingDownWithCard = 1u << 11,    // the link is down with a card in the slot
};
constexpr unsigned kExpressFindingKinds = 12;

// One end of a link as the checks see it.
struct ExpressEnd {
  ExpressFunction function;
  ExpressState state;
  FunctionAddress address;
};

// The ends of the link of the record in slot: self always, other when the
// walk found the link's other end (the port whose secondary bus is the
// function's bus, or the first upstream-facing function on a port's
// secondary bus). False when the record has no PCI Express capability.
struct ExpressLink {
  ExpressEnd self;
  ExpressEnd other;
  bool hasOther;
  uint8_t offset;  // of self's capability
};
bool ReadExpressLink(const DeviceTable& table, uint16_t slot, ExpressLink& link);

// The findings of one function: its own facts, and the link's judgements
// counted at the upstream-facing end only, so that a link counts once.
uint16_t ExpressFindings(const ExpressLink& link);

// Writes the continuation lines and judgements under the PCI Express line
// of the record in slot, each counted by the pager; line is the caller's
// buffer.
void PrintExpressLines(Program& program, uint16_t slot, Line& line, Pager& pager);

// Where the lines of ExpressLines go: each complete line in turn.
struct ExpressLineSink {
  void (*take)(void* context, const Line& line);
  void* context;
};

// Builds the continuation lines and judgements of link in line, one after
// the other, and hands each to sink.
void ExpressLines(const ExpressLink& link, Line& line, const ExpressLineSink& sink);

// Writes "No PCI Express findings", or a heading and one line per kind of
// finding with its count and the first addresses, through the pager.
void PrintExpressSummary(Program& program, Pager& pager);

}  // namespace ferro

#endif
