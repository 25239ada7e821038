#include "pci/capture.h"

#include "pci/config_access.h"
#include "pci/pci_registers.h"

namespace ferro {

namespace {

// The length of a text up to its trailing blanks.
constexpr unsigned ShownLength(const char* text, unsigned length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

constexpr char kSearchingGlue[] = " Searching 805 glue...";
// The cursor goes back one character fewer than the text is long: the
// program's own width, exact as it stands and kept on purpose.
constexpr unsigned kSearchingGlueBack = sizeof kSearchingGlue - 2;
// The trailing blanks are part of the text as the program writes it.
constexpr char kReadingConfig[] = " Reading PCI CFG Space...         ";
constexpr unsigned kReadingConfigLength = sizeof kReadingConfig - 1;
constexpr unsigned kReadingConfigShown = ShownLength(kReadingConfig, kReadingConfigLength);

constexpr uint8_t kGlueId[4] = {0x10, 0x7D, 0x00, 0x00};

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

void SearchGlue(Program& program) {
  Output& out = program.output;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kSearchingGlue);
  program.glueAbsent = true;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* record = program.table.PresentRecord(slot);
    if (record == nullptr) continue;
    bool match = true;
    for (unsigned i = 0; i < 4; ++i) match = match && record->configImage[i] == kGlueId[i];
    if (match) program.glueAbsent = false;
  }
  if (show) out.Backspaces(kSearchingGlueBack);
}

void CaptureConfigSpace(Program& program) {
  Output& out = program.output;
  Console& console = program.platform.console;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kReadingConfig);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    DeviceRecord* record = program.table.PresentRecord(slot);
    if (record == nullptr) continue;
    // A ReadLimit is 0-255; the clamp keeps a stray value inside the image.
    int limit = record->readLimit < 0 ? 0 : (record->readLimit > 255 ? 255 : record->readLimit);
    if (program.settings.busTree) limit = TreeReadLimit(*record, limit);
    const int lastDword = limit / 4;
    for (int k = 0; k <= lastDword; ++k) {
      const uint8_t offset = static_cast<uint8_t>(4 * k);
      record->StoreDword(offset, ReadConfigDword(program, record->address, offset));
      if (!program.glueAbsent) console.WaitMilliseconds(kGlueReadWaitMs);
    }
  }
  if (!program.glueAbsent) console.WaitMilliseconds(kGlueFinalWaitMs);
  if (show) {
    out.Backspaces(kReadingConfigLength);
    out.Blanks(kReadingConfigShown);
    out.Backspaces(kReadingConfigShown);
  }
}

}  // namespace ferro
