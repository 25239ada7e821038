// Decoders of the capabilities that say how a function interrupts and how
// much power it draws: Power Management, MSI and MSI-X. Each appends its
// fields to a capability line after the name.
#ifndef FERRO_REPORT_CAPS_DECODERS_H
#define FERRO_REPORT_CAPS_DECODERS_H

#include <stdint.h>

#include "pci/captured_space.h"
#include "report/line.h"

namespace ferro {

// Appended when the registers a decoder needs lie beyond the captured bytes.
extern const FarText kBeyondReadLimit;

// " v3 D0": the version (capabilities bits 2-0) and the power state
// (control/status bits 1-0: D0, D1, D2, D3hot).
void DescribePowerManagement(const CapturedSpace& space, uint8_t offset, Line& line);

// " enabled, 64-bit, 1 of 4 vectors": message control bit 0, bit 7, and
// the enabled (bits 6-4) and capable (bits 3-1) vector counts.
void DescribeMsi(const CapturedSpace& space, uint8_t offset, Line& line);

// " enabled, 3 entries, table BAR 1 at 00000000h, PBA BAR 1 at 00000800h":
// message control bit 15 and bits 10-0 (the table size less one), and the
// BAR indicator and offset of the table and the pending bit array.
void DescribeMsiX(const CapturedSpace& space, uint8_t offset, Line& line);

}  // namespace ferro

#endif
