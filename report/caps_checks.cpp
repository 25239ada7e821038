// The link checks of CAPS: each function's settings and state as terse
// lines under its PCI Express line, the judgements across a link at both
// of its ends, and the count of every kind of finding after the listing.
#include "report/caps_checks.h"

#include "pci/capability_registers.h"
#include "report/caps_decoders.h"
#include "report/caps_list.h"
#include "report/line.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

// Masks within the byte that holds each field.
constexpr uint8_t kSlotImplemented = 0x01;  // capabilities bit 8
constexpr uint8_t kSizeCodeMask = 0x07;
constexpr uint8_t kErrorBitsMask = 0x0F;  // device status bits 3-0
constexpr uint8_t kAspmMask = 0x03;
constexpr uint8_t kActiveReporting = 0x10;       // link capabilities bit 20
constexpr uint8_t kCommonClock = 0x40;           // link control bit 6
constexpr uint8_t kTraining = 0x08;              // link status bit 11
constexpr uint8_t kLinkActive = 0x20;            // link status bit 13
constexpr uint8_t kAutonomousChange = 0x80;      // link status bit 15
constexpr uint8_t kPowerFault = 0x02;            // slot status bit 1
constexpr uint8_t kPresence = 0x40;              // slot status bit 6
constexpr uint8_t kTargetSpeedMask = 0x0F;       // link control 2 bits 3-0
constexpr uint8_t kEqualizationComplete = 0x02;  // link status 2 bit 1
// Size codes 0-5 are 128 to 4096 bytes; 6 and 7 are reserved.
constexpr uint8_t kHighestSizeCode = 5;
// Equalization is a step of link training from 8 GT/s (code 3) on.
constexpr uint8_t kEqualizedSpeed = 3;
constexpr uint8_t kLowestSpeed = 1;  // 2.5 GT/s

FERRO_FAR_TEXT(kIndent, "   ");
FERRO_FAR_TEXT(kJudgement, "   ! ");
FERRO_FAR_TEXT(kCode, "code ");
// The ASPM states of link capabilities and link control, codes 0-3.
FERRO_NAME_TABLE(kAspmStates, {0, "none"}, {1, "L0s"}, {2, "L1"}, {3, "L0s L1"});
// Device status bits 0-3.
FERRO_NAME_TABLE(kErrorNames, {0, "correctable"}, {1, "non-fatal"}, {2, "fatal"}, {3, "unsupported request"});
constexpr unsigned kErrorBits = 4;

// The summary's words for each kind of finding, in bit order; from
// "errors detected" on they are the words of the function's own lines too.
FERRO_NAME_TABLE(kFindingNames, {0, "link"}, {1, "payload above port"}, {2, "payload"}, {3, "ASPM at one end"},
                 {4, "common clock at one end"}, {5, "target"}, {6, "errors detected"}, {7, "power fault"},
                 {8, "equalization incomplete"}, {9, "link changed by itself"}, {10, "link training"},
                 {11, "link down, card present"});
// Kinds 0, 2 and 5 end in " below both ends": link, payload and target.
constexpr uint16_t kBelowBothEndsKinds = kFindingBelowBoth | kFindingPayloadBelow | kFindingTargetBelow;
constexpr unsigned kErrorsKind = 6;
constexpr unsigned kPowerFaultKind = 7;
constexpr unsigned kDownWithCardKind = 11;
constexpr unsigned kCardPresentSkip = 11;  // "link down, " before "card present"
// Kinds 8 to 11 are each a line of their own under the function.
constexpr unsigned kFirstLineKind = 8;
constexpr unsigned kSummaryAddresses = 3;
FERRO_FAR_TEXT(kNoFindings, "No PCI Express findings");

// The name of key in table; every key the checks look up has one.
FarText Named(const NameTable& table, unsigned key) { return table.NameOr(static_cast<uint16_t>(key), FERRO_FAR("")); }

bool KnownSize(uint8_t code) { return code <= kHighestSizeCode; }

void AppendSize(Line& line, uint8_t code) {
  if (!KnownSize(code)) line.Append(kCode);
  AppendDecimal(line, KnownSize(code) ? 128u << code : code);
}

// A speed code as "8 GT/s", a reserved one as its number.
void AppendSpeedGts(Line& line, uint8_t code) {
  if (!KnownLinkSpeed(code)) {
    line.Append(kCode);
    AppendDecimal(line, code);
    return;
  }
  AppendSpeed(line, code);
  line.Append(FERRO_FAR(" GT/s"));
}

uint8_t Lower(uint8_t a, uint8_t b) { return a < b ? a : b; }

// Starts line with its indent ("   " or "   ! ") and text.
void Start(Line& line, FarText indent, FarText text) {
  line.Assign(indent);
  line.Append(text);
}

void Emit(const ExpressLineSink& sink, const Line& line) { sink.take(sink.context, line); }

// Appends pattern to line, each "%" and its letter replaced by the next
// of values: z a size code ("256", "code 6"), s a speed code ("8 GT/s"),
// m an ASPM state, d a decimal number, a the address (no value taken).
[[gnu::noinline]] void Format(Line& line, FarText pattern, const uint16_t* values, FunctionAddress address) {
  for (unsigned at = 0; pattern[at] != '\0'; ++at) {
    if (pattern[at] != '%') {
      line.Append(pattern[at]);
      continue;
    }
    switch (pattern[++at]) {
      case 'z':
        AppendSize(line, static_cast<uint8_t>(*values++));
        break;
      case 's':
        AppendSpeedGts(line, static_cast<uint8_t>(*values++));
        break;
      case 'm':
        line.Append(Named(kAspmStates, *values++));
        break;
      case 'd':
        AppendDecimal(line, *values++);
        break;
      default:
        AppendAddress(line, address);
        break;
    }
  }
}

// "   payload (beyond read limit)": the registers of word lie beyond the
// captured bytes.
[[gnu::noinline]] void EmitBeyondReadLimit(const ExpressLineSink& sink, Line& line, FarText word) {
  Start(line, kIndent, word);
  line.Append(kBeyondReadLimit);
  Emit(sink, line);
}

// The whole line: indent, pattern with values, handed to sink.
void EmitFormatted(const ExpressLineSink& sink, Line& line, FarText indent, FarText pattern, const uint16_t* values,
                   FunctionAddress address = FunctionAddress{}) {
  line.Assign(indent);
  Format(line, pattern, values, address);
  Emit(sink, line);
}

// The ends of a judged link: card faces upstream, port is the root or
// downstream port.
struct Ends {
  const ExpressEnd& card;
  const ExpressEnd& port;
};

bool Judged(const ExpressLink& link) { return link.hasOther && link.self.state.linkRead && link.other.state.linkRead; }

Ends EndsOf(const ExpressLink& link) {
  return FacesUpstream(link.self.function) ? Ends{link.self, link.other} : Ends{link.other, link.self};
}

bool PayloadAbove(const Ends& ends) {
  const uint8_t card = ends.card.state.payload;
  const uint8_t port = ends.port.state.payload;
  return KnownSize(card) && KnownSize(port) && card > port;
}

// What both ends can do in payload size, when both are set below it;
// false too when a capability is reserved.
bool BothPayload(const Ends& ends, uint8_t& both) {
  const ExpressState& card = ends.card.state;
  const ExpressState& port = ends.port.state;
  if (!KnownSize(card.payloadCapable) || !KnownSize(port.payloadCapable)) return false;
  both = Lower(card.payloadCapable, port.payloadCapable);
  return KnownSize(card.payload) && KnownSize(port.payload) && card.payload < both && port.payload < both;
}

// The highest speed both ends can do, 0 when either is unknown.
uint8_t BothSpeed(const ExpressLink& link) {
  const uint8_t self = link.self.function.capableSpeed;
  const uint8_t other = link.other.function.capableSpeed;
  return KnownLinkSpeed(self) && KnownLinkSpeed(other) ? Lower(self, other) : 0;
}

bool TargetBelow(const ExpressEnd& end, uint8_t both) {
  return end.state.link2Read && end.state.targetHeld && KnownLinkSpeed(end.state.targetSpeed) &&
         end.state.targetSpeed < both;
}

// The findings of the function's own registers: errors, power fault and
// the kinds that are lines of their own.
uint16_t OwnFindings(const ExpressLink& link) {
  const ExpressState& state = link.self.state;
  const uint8_t speed = link.self.function.speed;
  uint16_t findings = 0;
  if (state.errors != 0) findings |= kFindingErrors;
  if (state.slotRead && state.powerFault) findings |= kFindingPowerFault;
  if (!state.linkRead) return findings;
  if (state.link2Read && KnownLinkSpeed(speed) && speed >= kEqualizedSpeed && !state.equalized) {
    findings |= kFindingEqualization;
  }
  if (state.autonomousChange) findings |= kFindingChangedByItself;
  if (state.training) findings |= kFindingTraining;
  if (state.slotRead && state.cardPresent && state.activeReported && !state.linkActive) {
    findings |= kFindingDownWithCard;
  }
  return findings;
}

// The lines of one function's own facts.
void FactLines(const ExpressLink& link, Line& line, const ExpressLineSink& sink) {
  const ExpressState& state = link.self.state;
  const ExpressFunction& function = link.self.function;
  if (!state.deviceRead) {
    EmitBeyondReadLimit(sink, line, FERRO_FAR("payload"));
    return;
  }
  const uint16_t sizes[] = {state.payload, state.payloadCapable, state.readRequest};
  EmitFormatted(sink, line, kIndent, FERRO_FAR("payload %z of %z bytes, read request %z bytes"), sizes);
  if (state.errors != 0) {
    Start(line, kIndent, Named(kFindingNames, kErrorsKind));
    FarText separator = FERRO_FAR(": ");
    for (unsigned bit = 0; bit < kErrorBits; ++bit) {
      if ((state.errors & (1u << bit)) == 0) continue;
      line.Append(separator);
      line.Append(Named(kErrorNames, bit));
      separator = FERRO_FAR(", ");
    }
    Emit(sink, line);
  }
  // The link lines; a link beyond the read limit the capability's own line
  // has said already.
  if (!state.linkRead) return;
  const uint16_t aspm[] = {state.aspmEnabled, state.aspmSupported};
  EmitFormatted(sink, line, kIndent, FERRO_FAR("ASPM enabled %m, supported %m"), aspm);
  if (state.hasSlot && !state.slotRead) {
    EmitBeyondReadLimit(sink, line, FERRO_FAR("slot"));
  } else if (state.hasSlot) {
    line.Assign(kIndent);
    Format(line, FERRO_FAR("slot %d: "), &state.slotNumber, FunctionAddress{});
    // "card present" and "power fault" as the summary words them.
    line.Append(state.cardPresent ? Named(kFindingNames, kDownWithCardKind).From(kCardPresentSkip)
                                  : FERRO_FAR("empty"));
    if (state.powerFault) {
      line.Append(FERRO_FAR(", "));
      line.Append(Named(kFindingNames, kPowerFaultKind));
    }
    Emit(sink, line);
  }
  if (function.version >= 2) {
    const uint16_t target = state.targetSpeed;
    if (!state.link2Read) {
      EmitBeyondReadLimit(sink, line, FERRO_FAR("target"));
    } else if (state.targetHeld &&
               (!KnownLinkSpeed(state.targetSpeed) ||
                (KnownLinkSpeed(function.capableSpeed) && state.targetSpeed < function.capableSpeed))) {
      EmitFormatted(sink, line, kIndent, FERRO_FAR("target %s"), &target);
    }
  }
  const uint16_t own = OwnFindings(link);
  for (unsigned kind = kFirstLineKind; kind < kExpressFindingKinds; ++kind) {
    if ((own & (1u << kind)) == 0) continue;
    Start(line, kIndent, Named(kFindingNames, kind));
    Emit(sink, line);
  }
}

// The judgements across the link, the same seen from either end: kinds 1
// to 5 (payload above the port's, payload below both, ASPM and common clock
// at one end, a target below both ends); none without both ends.
uint16_t LinkJudgements(const ExpressLink& link) {
  if (!Judged(link)) return 0;
  const Ends ends = EndsOf(link);
  uint16_t judgements = 0;
  uint8_t both = 0;
  if (PayloadAbove(ends)) judgements |= kFindingPayloadAbove;
  if (BothPayload(ends, both)) judgements |= kFindingPayloadBelow;
  if ((link.self.state.aspmEnabled == 0) != (link.other.state.aspmEnabled == 0)) judgements |= kFindingAspmOneEnd;
  if (link.self.state.commonClock != link.other.state.commonClock) judgements |= kFindingClockOneEnd;
  const uint8_t speed = BothSpeed(link);
  if (TargetBelow(link.self, speed) || TargetBelow(link.other, speed)) judgements |= kFindingTargetBelow;
  return judgements;
}

// The judgements across the link, each naming the other end.
void JudgementLines(const ExpressLink& link, Line& line, const ExpressLineSink& sink) {
  const uint16_t judgements = LinkJudgements(link);
  if (judgements == 0) return;
  const Ends ends = EndsOf(link);
  const bool selfIsCard = &ends.card == &link.self;
  const ExpressState& self = link.self.state;
  const ExpressState& other = link.other.state;
  const FunctionAddress at = link.other.address;
  if ((judgements & kFindingPayloadAbove) != 0) {
    const uint16_t payloads[] = {self.payload, other.payload};
    EmitFormatted(sink, line, kJudgement,
                  selfIsCard ? FERRO_FAR("payload %z above %z bytes of port %a")
                             : FERRO_FAR("payload %z below %z bytes of card %a"),
                  payloads, at);
  }
  if ((judgements & kFindingPayloadBelow) != 0) {
    const uint16_t payloads[] = {self.payload, other.payload, Lower(self.payloadCapable, other.payloadCapable)};
    EmitFormatted(sink, line, kJudgement, FERRO_FAR("payload %z, %z bytes at %a, below %z both can do"), payloads, at);
  }
  if ((judgements & kFindingAspmOneEnd) != 0) {
    const uint16_t aspm[] = {self.aspmEnabled, other.aspmEnabled};
    EmitFormatted(sink, line, kJudgement, FERRO_FAR("ASPM %m here, %m at %a"), aspm, at);
  }
  if ((judgements & kFindingClockOneEnd) != 0) {
    EmitFormatted(
        sink, line, kJudgement,
        self.commonClock ? FERRO_FAR("common clock here, not at %a") : FERRO_FAR("common clock not here, set at %a"),
        nullptr, at);
  }
  const uint16_t speed = BothSpeed(link);
  if ((judgements & kFindingTargetBelow) == 0) return;
  for (unsigned end = 0; end < 2; ++end) {
    const ExpressEnd& low = end == 0 ? link.self : link.other;
    if (!TargetBelow(low, static_cast<uint8_t>(speed))) continue;
    const uint16_t speeds[] = {low.state.targetSpeed, speed};
    EmitFormatted(sink, line, kJudgement,
                  end == 0 ? FERRO_FAR("target %s below %s both can do with %a")
                           : FERRO_FAR("target %s at %a below %s both can do"),
                  speeds, at);
  }
}

// The pager the lines go through.
void WriteCounted(void* context, const Line& line) {
  static_cast<Pager*>(context)->WriteLine(line.Data(), line.Length());
}

[[gnu::noinline]] ExpressEnd ReadEnd(const DeviceRecord& record, const CapturedSpace& space, uint8_t offset,
                                     const ExpressFunction& function) {
  ExpressEnd end{function, ReadExpressState(space, offset, function), record.address};
  // Of a device behind an upstream port only function 0 holds the target
  // speed; in its other functions the field is reserved.
  if (FacesUpstream(function) && Number(record.address.function) != 0) end.state.targetHeld = false;
  return end;
}

}  // namespace

ExpressState ReadExpressState(const CapturedSpace& space, uint8_t offset, const ExpressFunction& function) {
  // Every field lies within one byte of its register: read byte by byte.
  ExpressState state{};
  if (!space.Holds(offset, kDeviceStatusOffset + 2)) return state;
  const uint8_t* at = space.bytes + offset;
  state.deviceRead = true;
  state.payloadCapable = at[kDeviceCapabilitiesOffset] & kSizeCodeMask;
  state.payload = at[kDeviceControlOffset] >> 5 & kSizeCodeMask;          // bits 7-5
  state.readRequest = at[kDeviceControlOffset + 1] >> 4 & kSizeCodeMask;  // bits 14-12
  state.errors = at[kDeviceStatusOffset] & kErrorBitsMask;
  if (!function.hasLink || !function.captured) return state;
  state.linkRead = true;
  state.aspmSupported = at[kLinkCapabilitiesOffset + 1] >> 2 & kAspmMask;            // bits 11-10
  state.activeReported = (at[kLinkCapabilitiesOffset + 2] & kActiveReporting) != 0;  // bit 20
  state.aspmEnabled = at[kLinkControlOffset] & kAspmMask;
  state.commonClock = (at[kLinkControlOffset] & kCommonClock) != 0;
  const uint8_t linkStatusHigh = at[kLinkStatusOffset + 1];  // bits 15-8
  state.training = (linkStatusHigh & kTraining) != 0;
  state.linkActive = (linkStatusHigh & kLinkActive) != 0;
  state.autonomousChange = (linkStatusHigh & kAutonomousChange) != 0;
  state.hasSlot = IsDownstreamPort(function) && (at[kExpressCapabilitiesOffset + 1] & kSlotImplemented) != 0;  // bit 8
  if (state.hasSlot && space.Holds(offset + kSlotCapabilitiesOffset, kSlotStatusOffset + 2 - kSlotCapabilitiesOffset)) {
    state.slotRead = true;
    state.slotNumber = static_cast<uint16_t>(space.Word(offset + kSlotCapabilitiesOffset + 2) >> 3);  // bits 31-19
    state.cardPresent = (at[kSlotStatusOffset] & kPresence) != 0;
    state.powerFault = (at[kSlotStatusOffset] & kPowerFault) != 0;
  }
  if (function.version >= 2 &&
      space.Holds(offset + kLinkControl2Offset, kLinkStatus2Offset + 2 - kLinkControl2Offset)) {
    state.link2Read = true;
    state.targetHeld = true;
    // A component of 2.5 GT/s alone may hardwire the target to 0.
    const uint8_t target = at[kLinkControl2Offset] & kTargetSpeedMask;
    state.targetSpeed = target == 0 ? kLowestSpeed : target;
    state.equalized = (at[kLinkStatus2Offset] & kEqualizationComplete) != 0;
  }
  return state;
}

bool ReadExpressLink(const DeviceTable& table, uint16_t slot, ExpressLink& link) {
  const DeviceRecord& record = *table.slots[slot];
  const CapturedSpace space = CapturedSpaceOf(record);
  link.offset = ExpressOffset(record);
  link.hasOther = false;
  if (link.offset == 0 || !space.Holds(link.offset, 4)) return false;
  const ExpressFunction function = ReadExpressFunction(space, link.offset);
  link.self = ReadEnd(record, space, link.offset, function);
  if (!function.captured || !function.hasLink) return true;
  ExpressFunction partner{};
  const int other = FindLinkPartner(table, slot, function, partner);
  if (other < 0) return true;
  const DeviceRecord& otherRecord = *table.slots[other];
  const CapturedSpace otherSpace = CapturedSpaceOf(otherRecord);
  link.other = ReadEnd(otherRecord, otherSpace, ExpressOffset(otherRecord), partner);
  link.hasOther = true;
  return true;
}

uint16_t ExpressFindings(const ExpressLink& link) {
  uint16_t findings = OwnFindings(link);
  // The link's own findings count at its upstream-facing end.
  if (!FacesUpstream(link.self.function)) return findings;
  uint8_t speed = 0;
  uint8_t width = 0;
  if (RunsBelowBothEnds(link.self.function, link.hasOther ? &link.other.function : nullptr, speed, width)) {
    findings |= kFindingBelowBoth;
  }
  return findings | LinkJudgements(link);
}

void ExpressLines(const ExpressLink& link, Line& line, const ExpressLineSink& sink) {
  FactLines(link, line, sink);
  JudgementLines(link, line, sink);
}

void PrintExpressLines(Program& program, uint16_t slot, Line& line, Pager& pager) {
  ExpressLink link;
  if (!ReadExpressLink(program.table, slot, link)) return;
  ExpressLines(link, line, ExpressLineSink{WriteCounted, &pager});
}

void PrintExpressSummary(Program& program, Pager& pager) {
  const DeviceTable& table = program.table;
  uint16_t counts[kExpressFindingKinds] = {};
  int16_t first[kExpressFindingKinds][kSummaryAddresses];
  uint16_t all = 0;
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    if (table.PresentRecord(slot) == nullptr) continue;
    ExpressLink link;
    if (!ReadExpressLink(table, static_cast<uint16_t>(slot), link)) continue;
    const uint16_t findings = ExpressFindings(link);
    all |= findings;
    for (unsigned kind = 0; kind < kExpressFindingKinds; ++kind) {
      if ((findings & (1u << kind)) == 0) continue;
      if (counts[kind] < kSummaryAddresses) first[kind][counts[kind]] = static_cast<int16_t>(slot);
      ++counts[kind];
    }
  }
  Line line(pager);
  if (all == 0) {
    line.Assign(kNoFindings);
    WriteCounted(&pager, line);
    return;
  }
  line.Assign(kNoFindings.From(3));  // "PCI Express findings:"
  line.Append(':');
  WriteCounted(&pager, line);
  for (unsigned kind = 0; kind < kExpressFindingKinds; ++kind) {
    if (counts[kind] == 0) continue;
    line.Assign(FERRO_FAR("  "));
    line.Append(Named(kFindingNames, kind));
    if ((kBelowBothEndsKinds & (1u << kind)) != 0) line.Append(FERRO_FAR(" below both ends"));
    line.Append(FERRO_FAR(": "));
    AppendDecimal(line, counts[kind]);
    line.Append(FERRO_FAR(" ("));
    for (unsigned i = 0; i < counts[kind] && i < kSummaryAddresses; ++i) {
      if (i > 0) line.Append(FERRO_FAR(", "));
      AppendAddress(line, table.slots[first[kind][i]]->address);
    }
    if (counts[kind] > kSummaryAddresses) line.Append(FERRO_FAR(", ..."));
    line.Append(')');
    WriteCounted(&pager, line);
  }
}

}  // namespace ferro
