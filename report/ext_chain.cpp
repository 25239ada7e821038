// The extended chain from 100h, each capability named and handed to its decoder, a broken chain ended in one line.
#include "report/ext_chain.h"

#include "pci/capability_registers.h"
#include "pci/captured_space.h"
#include "pci/extended_space.h"
#include "report/ext_aer.h"
#include "report/ext_decoders.h"
#include "text/bytes.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

// The names of the extended capability IDs that PCs have shown;
// "Extended Capability" for any other.
FERRO_NAME_TABLE(kExtendedNames, {0x01, "Advanced Error Reporting"}, {0x02, "Virtual Channel"},
                 {0x03, "Device Serial Number"}, {0x04, "Power Budgeting"}, {0x05, "Root Complex Link Declaration"},
                 {0x09, "Virtual Channel"}, {0x0B, "Vendor-Specific"}, {0x0D, "Access Control Services"},
                 {0x0E, "Alternative Routing-ID Interpretation"}, {0x0F, "Address Translation Services"},
                 {0x10, "Single Root I/O Virtualization"}, {0x13, "Page Request Interface"}, {0x15, "Resizable BAR"},
                 {0x18, "Latency Tolerance Reporting"}, {0x19, "Secondary PCI Express"},
                 {0x1B, "Process Address Space ID"}, {0x1D, "Downstream Port Containment"}, {0x1E, "L1 PM Substates"},
                 {0x1F, "Precision Time Measurement"}, {0x23, "Designated Vendor-Specific"},
                 {0x2E, "Data Object Exchange"});
FERRO_FAR_TEXT(kOtherExtended, "Extended Capability");

FERRO_FAR_TEXT(kNoWindow, "No extended space: ");
FERRO_FAR_TEXT(kWindowEnds, "Extended space ends: ");

}  // namespace

bool ExtendedSource::Dword(uint16_t offset, uint32_t& value) const {
  // A decoder adds its field's offset to the capability's: a sum past FFFh
  // is no register of this function, and is not read.
  const unsigned at = offset & ~3u;
  value = 0xFFFFFFFFu;
  if (at > kExtendedLastDword) {
    beyond = true;
    return false;
  }
  if (image != nullptr) {
    value = LittleDword(image + (at - kExtendedFirst));
    return true;
  }
  return ReadExtendedDword(*program, slot, static_cast<uint16_t>(at), value);
}

bool ExtendedSource::Word(uint16_t offset, uint16_t& value) const {
  uint32_t dword = 0;
  const bool read = Dword(offset, dword);
  value = static_cast<uint16_t>((offset & 2u) != 0 ? dword >> 16 : dword);
  return read;
}

bool ExtendedWalk::Next(ExtendedCapability& capability) {
  if (done_) return false;
  done_ = true;  // unless the header read here points on
  const uint16_t at = next_;
  const unsigned dword = (at - kExtendedFirst) / 4u;
  uint32_t header = 0;
  if ((seen_[dword / 8] & (1u << (dword % 8))) != 0) {
    end_ = ExtendedEnd::Loop;
    pointer_ = at;
    return false;
  }
  if (!source_.Dword(at, header)) {
    end_ = ExtendedEnd::ReadFailed;
    pointer_ = at;
    return false;
  }
  // An empty header ends the chain wherever it stands, and so does one of
  // all ones: nothing answers there.
  if (header == 0 || header == 0xFFFFFFFFu) return false;
  seen_[dword / 8] = static_cast<uint8_t>(seen_[dword / 8] | (1u << (dword % 8)));
  capability.offset = at;
  capability.id = static_cast<uint16_t>(header);
  capability.version = static_cast<uint8_t>((header >> 16) & 0x0F);
  // The next pointer: bits 31-20, its two low bits reserved and passed over
  // before anything else looks at it, so that it never exceeds FFCh.
  const uint16_t next = static_cast<uint16_t>((header >> 20) & kExtendedDwordMask);
  if (next != 0 && next < kExtendedFirst) {
    end_ = ExtendedEnd::BelowExtended;
    pointer_ = next;
  } else if (next != 0) {
    next_ = next;
    done_ = false;
  }
  return true;
}

FarText ExtendedCapabilityName(uint16_t id) { return kExtendedNames.NameOr(id, kOtherExtended); }

void ExtendedCapabilityLine(const ExtendedSource& source, const ExtendedCapability& capability, Line& line) {
  line.Assign(FERRO_FAR("  ["));
  AppendHex(line, capability.offset, 3);
  line.Append(FERRO_FAR("] "));
  AppendHex(line, capability.id, 4);
  line.Append(' ');
  line.Append(ExtendedCapabilityName(capability.id));
  line.Append(FERRO_FAR(" v"));
  AppendDecimal(line, capability.version);
  const uint16_t at = capability.offset;
  const unsigned named = line.Length();
  source.beyond = false;
  switch (capability.id) {
    case kAerId:
      DescribeAer(source, at, line);
      break;
    case kSerialNumberId:
      DescribeSerialNumber(source, at, line);
      break;
    case kVendorSpecificId:
      DescribeVendorSpecific(source, at, line);
      break;
    case kAccessControlId:
      DescribeAccessControl(source, at, line);
      break;
    case kAriId:
      DescribeAri(source, at, line);
      break;
    case kSrIovId:
      DescribeSrIov(source, at, line);
      break;
    case kResizableBarId:
      DescribeResizableBar(source, at, line);
      break;
    case kLtrId:
      DescribeLtr(source, at, line);
      break;
    case kSecondaryExpressId:
      DescribeSecondaryExpress(source, at, line);
      break;
    case kDpcId:
      DescribeDpc(source, at, line);
      break;
    case kL1SubstatesId:
      DescribeL1Substates(source, at, line);
      break;
    default:
      break;
  }
  // After the version a space, as before any decode; after a decode a comma.
  if (source.beyond)
    line.Append(line.Length() == named ? FERRO_FAR(" registers beyond FFFh") : FERRO_FAR(", registers beyond FFFh"));
}

void ExtendedEndLine(const ExtendedWalk& walk, Line& line) {
  line.Clear();
  const ExtendedEnd end = walk.End();
  // A failed read is said by the window's own line.
  if (end == ExtendedEnd::Complete || end == ExtendedEnd::ReadFailed) return;
  line.Assign(FERRO_FAR("  Extended chain ends: "));
  line.Append(end == ExtendedEnd::Loop ? FERRO_FAR("loop back to ") : FERRO_FAR("pointer "));
  AppendHex(line, walk.Pointer(), 3);
  if (end == ExtendedEnd::BelowExtended) line.Append(FERRO_FAR(" below 100h"));
}

namespace {

// The line that says why there is no extended space ("No extended space:
// ..."), or why it ended ("Extended space ends: ..."), without a line end.
void ExtendedWindowLine(Program& program, Text& line) {
  line.Clear();
  ExtendedConfig* window = program.platform.extended;
  switch (program.extendedWindow) {
    case ExtendedWindow::Absent:
      line.Assign(kNoWindow);
      line.Append(window != nullptr ? window->Reason() : "no window");
      break;
    case ExtendedWindow::Failed:
      line.Assign(kWindowEnds);
      line.Append(window->Reason());
      break;
    case ExtendedWindow::NotOpened:
    case ExtendedWindow::Open:
      break;
  }
}

// The line of a window whose read failed, once, where it failed.
void WindowEnded(Program& program, Pager& pager) {
  Line line(pager);
  line.Assign(FERRO_FAR("  "));
  Text reason;
  ExtendedWindowLine(program, reason);
  line.Append(reason);
  line.End();
}

}  // namespace

void PrintExtendedCapabilities(Program& program, uint16_t slot, Pager& pager) {
  if (program.extendedWindow == ExtendedWindow::Failed) return;  // said where it failed
  if (!HasExtendedSpace(program, slot)) {
    if (program.extendedWindow == ExtendedWindow::Failed) WindowEnded(program, pager);
    return;
  }
  const ExtendedSource source{&program, slot, nullptr};
  ExtendedWalk walk(source);
  ExtendedCapability capability{};
  Line line(pager);
  while (walk.Next(capability)) {
    ExtendedCapabilityLine(source, capability, line);
    if (program.extendedWindow == ExtendedWindow::Failed) break;
    line.End();
  }
  if (program.extendedWindow == ExtendedWindow::Failed) {
    line.Clear();
    WindowEnded(program, pager);
    return;
  }
  ExtendedEndLine(walk, line);
  if (!line.Empty()) line.End();
}

void PrintExtendedWindow(Program& program, Pager& pager) {
  if (!program.settings.extendedSpace || program.extendedWindow != ExtendedWindow::Absent) return;
  Text reason;
  ExtendedWindowLine(program, reason);
  Line line(pager);
  line.Append(reason);
  line.End();
}

}  // namespace ferro
