// The fields of the extended capabilities that the listing decodes, each from its own registers.
#include "report/ext_decoders.h"

#include "pci/capability_registers.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace {

uint16_t At(uint16_t offset, uint16_t field) { return static_cast<uint16_t>(offset + field); }

// The largest BAR size the Resizable BAR field defines: 2^63 bytes, 8 EB.
constexpr unsigned kLargestMegabytePower = 43;

// A size of 2^(20 + power) bytes, in MB, GB, TB, PB or EB; a field value
// beyond 8 EB defines no size.
void AppendMegabytePower(Line& line, unsigned power) {
  FERRO_NAME_TABLE(kUnits, {0, " MB"}, {1, " GB"}, {2, " TB"}, {3, " PB"}, {4, " EB"});
  if (power > kLargestMegabytePower) {
    line.Append(FERRO_FAR("unknown size"));
    return;
  }
  AppendDecimal(line, 1u << (power % 10));
  line.Append(kUnits.NameOr(static_cast<uint16_t>(power / 10), FERRO_FAR("")));
}

}  // namespace

void DescribeSerialNumber(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t low = 0;
  uint32_t high = 0;
  if (!source.Dword(At(offset, kSerialLowOffset), low) || !source.Dword(At(offset, kSerialHighOffset), high)) return;
  FERRO_FAR_TEXT(kLower, "0123456789abcdef");
  for (int i = 7; i >= 0; --i) {
    const uint8_t byte = static_cast<uint8_t>((i >= 4 ? high : low) >> (8 * (i % 4)));
    line.Append(i == 7 ? ' ' : '-');
    line.Append(kLower[byte >> 4]);
    line.Append(kLower[byte & 0x0F]);
  }
}

void DescribeVendorSpecific(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t header = 0;
  if (!source.Dword(At(offset, kVsecHeaderOffset), header)) return;
  line.Append(FERRO_FAR(" ID "));
  AppendHex(line, header & 0xFFFFu, 4);
  line.Append(FERRO_FAR(" rev "));
  AppendDecimal(line, (header >> 16) & 0x0F);
  line.Append(FERRO_FAR(" length "));
  AppendHex(line, header >> 20, 3);
}

void DescribeAccessControl(const ExtendedSource& source, uint16_t offset, Line& line) {
  FERRO_NAME_TABLE(kAcsNames, {0, "SrcValid"}, {1, "TransBlk"}, {2, "ReqRedir"}, {3, "CmpltRedir"}, {4, "UpstreamFwd"},
                   {5, "EgressCtrl"}, {6, "DirectTrans"});
  uint16_t control = 0;
  if (!source.Word(At(offset, kAcsControlOffset), control)) return;
  if ((control & 0x7F) == 0) {
    line.Append(FERRO_FAR(" none enabled"));
    return;
  }
  line.Append(FERRO_FAR(" enabled"));
  AppendNamedBits(line, control, kAcsNames, 7);
}

void DescribeAri(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint16_t capability = 0;
  if (!source.Word(At(offset, kAriCapabilityOffset), capability)) return;
  line.Append(FERRO_FAR(" next function "));
  AppendDecimal(line, capability >> 8);
}

void DescribeSrIov(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint16_t initial = 0;
  uint16_t total = 0;
  uint16_t enabled = 0;
  uint16_t device = 0;
  if (!source.Word(At(offset, kSrIovInitialVfsOffset), initial) ||
      !source.Word(At(offset, kSrIovTotalVfsOffset), total) || !source.Word(At(offset, kSrIovNumVfsOffset), enabled) ||
      !source.Word(At(offset, kSrIovVfDeviceOffset), device)) {
    return;
  }
  line.Append(' ');
  AppendDecimal(line, total);
  line.Append(FERRO_FAR(" total, "));
  AppendDecimal(line, initial);
  line.Append(FERRO_FAR(" initial, "));
  AppendDecimal(line, enabled);
  line.Append(FERRO_FAR(" enabled VFs, VF device "));
  AppendHex(line, device, 4);
}

void DescribeResizableBar(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t control = 0;
  if (!source.Dword(At(offset, kRebarControlOffset), control)) return;
  // The first control register says how many BARs follow, 1 to 6.
  unsigned bars = (control >> 5) & 0x07;
  if (bars == 0 || bars > 6) bars = 1;
  for (unsigned i = 0; i < bars; ++i) {
    uint32_t capability = 0;
    if (!source.Dword(At(offset, static_cast<uint16_t>(kRebarCapabilityOffset + kRebarStride * i)), capability) ||
        !source.Dword(At(offset, static_cast<uint16_t>(kRebarControlOffset + kRebarStride * i)), control)) {
      return;
    }
    line.Append(i == 0 ? FERRO_FAR(" BAR ") : FERRO_FAR(", BAR "));
    AppendDecimal(line, control & 0x07);
    line.Append(' ');
    AppendMegabytePower(line, (control >> 8) & 0x3F);
    // Supported sizes: bit n (4-31) for 2^(n - 4) MB.
    const uint32_t sizes = capability & 0xFFFFFFF0u;
    if (sizes == 0) continue;
    unsigned lowest = 4;
    while ((sizes & (1u << lowest)) == 0) ++lowest;
    unsigned highest = 31;
    while ((sizes & (1u << highest)) == 0) --highest;
    line.Append(FERRO_FAR(" of "));
    AppendMegabytePower(line, lowest - 4);
    line.Append('-');
    AppendMegabytePower(line, highest - 4);
  }
}

void DescribeLtr(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t latencies = 0;
  if (!source.Dword(At(offset, kLtrLatenciesOffset), latencies)) return;
  for (unsigned i = 0; i < 2; ++i) {
    const uint16_t latency = static_cast<uint16_t>(latencies >> (16 * i));
    const unsigned scale = (latency >> 10) & 0x07;
    line.Append(i == 0 ? FERRO_FAR(" max snoop ") : FERRO_FAR(", no-snoop "));
    AppendDecimal(line, latency & 0x3FFu);
    line.Append('x');
    // The scale is 32 to the power of its field: 1 ns to 33554432 ns.
    if (scale <= 5) {
      AppendDecimal(line, 1u << (5 * scale));
    } else {
      line.Append('?');
    }
    line.Append(FERRO_FAR(" ns"));
  }
}

void DescribeSecondaryExpress(const ExtendedSource& source, uint16_t offset, Line& line) {
  uint32_t lanes = 0;
  if (!source.Dword(At(offset, kLaneErrorStatusOffset), lanes)) return;
  if (lanes == 0) {
    line.Append(FERRO_FAR(" no lane errors"));
    return;
  }
  line.Append(FERRO_FAR(" lane errors "));
  AppendBitNumbers(line, lanes, 32, ' ');
}

void DescribeDpc(const ExtendedSource& source, uint16_t offset, Line& line) {
  // The trigger reasons 0 to 2, then from 3 on the reason extension of
  // reason 3.
  FERRO_NAME_TABLE(kReasons, {0, "uncorrectable error"}, {1, "ERR_NONFATAL"}, {2, "ERR_FATAL"}, {3, "RP PIO"},
                   {4, "software"}, {5, "reserved"}, {6, "reserved"});
  uint16_t status = 0;
  if (!source.Word(At(offset, kDpcStatusOffset), status)) return;
  if ((status & 0x0001) == 0) {
    line.Append(FERRO_FAR(" not triggered"));
    return;
  }
  line.Append(FERRO_FAR(" triggered ("));
  const unsigned reason = (status >> 1) & 0x03;
  const unsigned key = reason < 3 ? reason : 3 + ((status >> 5) & 0x03u);
  line.Append(kReasons.NameOr(static_cast<uint16_t>(key), FERRO_FAR("")));
  line.Append(')');
}

void DescribeL1Substates(const ExtendedSource& source, uint16_t offset, Line& line) {
  FERRO_NAME_TABLE(kSubstates, {0, "PCI-PM_L1.2"}, {1, "PCI-PM_L1.1"}, {2, "ASPM_L1.2"}, {3, "ASPM_L1.1"});
  uint32_t capabilities = 0;
  uint32_t control = 0;
  if (!source.Dword(At(offset, kL1CapabilitiesOffset), capabilities) ||
      !source.Dword(At(offset, kL1Control1Offset), control)) {
    return;
  }
  line.Append(FERRO_FAR(" supports"));
  if ((capabilities & 0x0F) == 0) line.Append(FERRO_FAR(" none"));
  AppendNamedBits(line, capabilities, kSubstates, 4);
  if ((control & 0x0F) == 0) {
    line.Append(FERRO_FAR(", none enabled"));
    return;
  }
  line.Append(FERRO_FAR(", enabled"));
  AppendNamedBits(line, control, kSubstates, 4);
}

}  // namespace ferro
