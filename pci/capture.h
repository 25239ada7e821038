// The capture of each function's configuration space up to its ReadLimit,
// paced when the glue search found the glue chip.
#ifndef FERRO_PCI_CAPTURE_H
#define FERRO_PCI_CAPTURE_H

#include <stdint.h>

#include "run/program.h"

namespace ferro {

// Reads each present function's dwords from offset 0 through the one that
// holds ReadLimit into its ConfigImage; when program.gluePresent, waits
// kGlueReadWaitMs after every read and kGlueFinalWaitMs after the last.
// With Settings' capabilities, a function whose limit no list entry set is
// read through FFh; with busTree, a bridge at least through its windows.
// Afterwards ReadLimit is the highest byte read.
void CaptureConfigSpace(Program& program);

constexpr unsigned kGlueReadWaitMs = 15;
constexpr unsigned kGlueFinalWaitMs = 200;

}  // namespace ferro

#endif
