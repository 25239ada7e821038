#include "pci/capture.h"

#include "pci/config_access.h"

namespace ferro {

namespace {

constexpr char kSearchingGlue[] = " Searching 805 glue...";
constexpr unsigned kSearchingGlueBack = 21;  // one fewer than its length
constexpr char kReadingConfig[] = " Reading PCI CFG Space...         ";
constexpr unsigned kReadingConfigLength = 34;
constexpr unsigned kReadingConfigShown = 25;

constexpr uint8_t kGlueId[4] = {0x10, 0x7D, 0x00, 0x00};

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
    const int limit = record->readLimit < 0 ? 0 : (record->readLimit > 255 ? 255 : record->readLimit);
    const int lastDword = limit / 4;
    for (int k = 0; k <= lastDword; ++k) {
      const uint8_t offset = static_cast<uint8_t>(4 * k);
      record->StoreDword(offset, ReadConfigDword(program, record->bus, record->device, record->function, offset));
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
