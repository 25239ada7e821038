// Each present function is read dword by dword up to its limit, waiting after every read when the glue chip is there.
#include "pci/capture.h"

#include "pci/config_access.h"
#include "pci/pci_registers.h"
#include "text/far_text.h"

namespace ferro {

namespace {

// The length of a text up to its trailing blanks.
constexpr unsigned ShownLength(const char* text, unsigned length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// The trailing blanks are part of the text as the program writes it.
FERRO_FAR_TEXT(kReadingConfig, " Reading PCI CFG Space...         ");
constexpr unsigned kReadingConfigLength = sizeof kReadingConfigBytes - 1;
constexpr unsigned kReadingConfigShown = ShownLength(kReadingConfigBytes, kReadingConfigLength);

constexpr int kWholeHeaderLimit = 0xFF;

// With TREE a bridge is read at least through its bus numbers and windows:
// the type 1 header's registers up to 3Fh, the CardBus header's up to 47h.
constexpr int kBridgeHeaderEnd = 0x3F;
constexpr int kCardBusHeaderEnd = 0x47;

int TreeReadLimit(const DeviceRecord& record, int limit) {
  switch (record.configImage[kHeaderTypeOffset] & kHeaderLayoutMask) {
    case kHeaderBridge:
      return limit < kBridgeHeaderEnd ? kBridgeHeaderEnd : limit;
    case kHeaderCardBus:
      return limit < kCardBusHeaderEnd ? kCardBusHeaderEnd : limit;
    default:
      return limit;
  }
}

}  // namespace

void CaptureConfigSpace(Program& program) {
  Output& out = program.output;
  Console& console = program.platform.console;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kReadingConfig);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    DeviceRecord* record = program.table.PresentRecord(slot);
    if (record == nullptr) continue;
    // 0 for a fresh record, else a byte from the vendor list: the last dword
    // read is the one at FCh at most.
    int limit = record->readLimit;
    // With CAPS a function the list gives no limit of its own is read whole,
    // so that its capability list is there to walk.
    if (program.settings.capabilities && !program.table.LimitListed(slot)) limit = kWholeHeaderLimit;
    if (program.settings.busTree) limit = TreeReadLimit(*record, limit);
    // From here on ReadLimit says how far the image holds the function's
    // bytes: the capability walk goes no further.
    record->readLimit = static_cast<int16_t>(limit);
    const int lastDword = limit / 4;
    for (int k = 0; k <= lastDword; ++k) {
      const uint8_t offset = static_cast<uint8_t>(4 * k);
      record->StoreDword(offset, ReadConfigDword(program, record->address, offset));
      if (program.gluePresent) console.WaitMilliseconds(kGlueReadWaitMs);
    }
    // Bytes the system did not give this user are not the function's: the
    // image holds no more than it gave, and the walks stop there.
    if (ConfigReach* reach = program.platform.reach) {
      const FunctionAddress& a = record->address;
      const unsigned given = reach->ReadableBytes(Number(a.bus), Number(a.device), Number(a.function));
      if (given <= static_cast<unsigned>(limit)) record->readLimit = static_cast<int16_t>(given == 0 ? 0 : given - 1);
    }
  }
  if (program.gluePresent) console.WaitMilliseconds(kGlueFinalWaitMs);
  if (show) {
    out.Backspaces(kReadingConfigLength);
    out.Blanks(kReadingConfigShown);
    out.Backspaces(kReadingConfigShown);
  }
}

}  // namespace ferro
