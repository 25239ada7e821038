// The glue chip is known by its identification bytes alone, as the walk stored them.
#include "pci/glue.h"

#include "text/far_text.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kSearchingGlue, " Searching 805 glue...");
// The cursor goes back one character fewer than the text is long: the
// program's own width, exact as it stands and kept on purpose.
constexpr unsigned kSearchingGlueBack = sizeof kSearchingGlueBytes - 2;

constexpr uint8_t kGlueId[4] = {0x10, 0x7D, 0x00, 0x00};

}  // namespace

bool IsGlueChip(const DeviceRecord& record) {
  bool match = true;
  for (unsigned i = 0; i < 4; ++i) match = match && record.configImage[i] == kGlueId[i];
  return match;
}

void SearchGlue(Program& program) {
  Output& out = program.output;
  const bool show = !program.settings.noScreen;
  if (show) out.Write(kSearchingGlue);
  program.gluePresent = false;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord* record = program.table.PresentRecord(slot);
    if (record != nullptr && IsGlueChip(*record)) program.gluePresent = true;
  }
  if (show) out.Backspaces(kSearchingGlueBack);
}

}  // namespace ferro
