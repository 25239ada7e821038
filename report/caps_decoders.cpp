#include "report/caps_decoders.h"

#include "pci/capability_registers.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

FERRO_FAR_PLACE constexpr char kBeyondReadLimitBytes[] = " (beyond read limit)";
const FarText kBeyondReadLimit{kBeyondReadLimitBytes};

namespace {

// Power Management.
constexpr uint16_t kPmVersionMask = 0x0007;
constexpr uint16_t kPmStateMask = 0x0003;
FERRO_NAME_TABLE(kPowerStates, {0, "D0"}, {1, "D1"}, {2, "D2"}, {3, "D3hot"});

// MSI.
constexpr uint16_t kMsiEnable = 0x0001;
constexpr unsigned kMsiCapableShift = 1;
constexpr unsigned kMsiEnabledShift = 4;
constexpr uint16_t kMsiCountMask = 0x0007;
constexpr uint16_t kMsi64Bit = 0x0080;

// MSI-X.
constexpr uint16_t kMsiXEnable = 0x8000;
constexpr uint16_t kMsiXTableSizeMask = 0x07FF;
constexpr uint32_t kMsiXBarMask = 0x00000007u;

FERRO_FAR_TEXT(kEnabled, " enabled");
FERRO_FAR_TEXT(kDisabled, " disabled");

void AppendEnable(Line& line, bool enabled) { line.Append(enabled ? FarText(kEnabled) : FarText(kDisabled)); }

// ", table BAR 1 at 00000000h": a BAR indicator in bits 2-0, the offset in
// the rest.
void AppendBarOffset(Line& line, FarText what, uint32_t value) {
  line.Append(what);
  AppendDecimal(line, value & kMsiXBarMask);
  line.Append(FERRO_FAR(" at "));
  AppendHex(line, value & ~kMsiXBarMask, 8);
}

}  // namespace

void DescribePowerManagement(const CapturedSpace& space, uint8_t offset, Line& line) {
  if (!space.Holds(offset, kPmBytes)) {
    line.Append(kBeyondReadLimit);
    return;
  }
  line.Append(FERRO_FAR(" v"));
  AppendDecimal(line, space.Word(offset + kPmCapabilitiesOffset) & kPmVersionMask);
  line.Append(' ');
  line.Append(kPowerStates.NameOr(space.Word(offset + kPmControlStatusOffset) & kPmStateMask, FERRO_FAR("")));
}

void DescribeMsi(const CapturedSpace& space, uint8_t offset, Line& line) {
  if (!space.Holds(offset, kMsiBytes)) {
    line.Append(kBeyondReadLimit);
    return;
  }
  const uint16_t control = space.Word(offset + kMsiControlOffset);
  AppendEnable(line, (control & kMsiEnable) != 0);
  if ((control & kMsi64Bit) != 0) line.Append(FERRO_FAR(", 64-bit"));
  line.Append(FERRO_FAR(", "));
  AppendDecimal(line, 1u << ((control >> kMsiEnabledShift) & kMsiCountMask));
  line.Append(FERRO_FAR(" of "));
  AppendDecimal(line, 1u << ((control >> kMsiCapableShift) & kMsiCountMask));
  line.Append(FERRO_FAR(" vectors"));
}

void DescribeMsiX(const CapturedSpace& space, uint8_t offset, Line& line) {
  if (!space.Holds(offset, kMsiXBytes)) {
    line.Append(kBeyondReadLimit);
    return;
  }
  const uint16_t control = space.Word(offset + kMsiXControlOffset);
  AppendEnable(line, (control & kMsiXEnable) != 0);
  line.Append(FERRO_FAR(", "));
  AppendDecimal(line, (control & kMsiXTableSizeMask) + 1u);
  line.Append(FERRO_FAR(" entries"));
  AppendBarOffset(line, FERRO_FAR(", table BAR "), space.Dword(offset + kMsiXTableOffset));
  AppendBarOffset(line, FERRO_FAR(", PBA BAR "), space.Dword(offset + kMsiXPendingBitsOffset));
}

}  // namespace ferro
