// The glue chip search: whether the one chip whose configuration reads must
// be paced is among the found functions.
#ifndef FERRO_PCI_GLUE_H
#define FERRO_PCI_GLUE_H

#include "run/device_table.h"
#include "run/program.h"

namespace ferro {

// True for the glue chip: the record's bytes 0-3 are 10h 7Dh 00h 00h.
bool IsGlueChip(const DeviceRecord& record);

// Sets program.gluePresent: true when a present record is the glue chip.
void SearchGlue(Program& program);

}  // namespace ferro

#endif
