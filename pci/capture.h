// The glue chip search and the capture of each function's configuration
// space up to its ReadLimit.
#ifndef FERRO_PCI_CAPTURE_H
#define FERRO_PCI_CAPTURE_H

#include <stdint.h>

#include "run/program.h"

namespace ferro {

// Sets program.glueAbsent: false when a present record's bytes 0-3 are
// 10h 7Dh 00h 00h, the glue chip whose capture must be paced.
void SearchGlue(Program& program);

// Reads each present function's dwords from offset 0 through the one that
// holds ReadLimit into its ConfigImage; paced when the glue chip is present.
void CaptureConfigSpace(Program& program);

constexpr unsigned kGlueReadWaitMs = 15;
constexpr unsigned kGlueFinalWaitMs = 200;

}  // namespace ferro

#endif
