// Extended configuration space (keyword EXT): offsets 100h-FFFh of a PCI
// Express function, read through the platform's memory-mapped window when
// the listing decodes it and when the dump writes it, never kept in the
// device record (FERRO.EXE's 64 KB data segment holds no 4 KB per function).
#ifndef FERRO_REPORT_EXTENDED_SPACE_H
#define FERRO_REPORT_EXTENDED_SPACE_H

#include <stdint.h>

#include "run/program.h"
#include "text/fixed_text.h"

namespace ferro {

constexpr uint16_t kExtendedFirst = 0x100;
constexpr uint16_t kExtendedLastDword = 0xFFC;

// Looks for the window once (later calls return what the first found):
// true when reads can go through it.
bool OpenExtendedWindow(Program& program);

// The line that says why there is no extended space ("No extended
// configuration space: ..."), or why it ended ("Extended configuration
// space ends: ..."), without a line end.
void ExtendedWindowLine(Program& program, Text& line);

// True when the window may be read for the function in slot: EXT given, the
// window open and covering its bus, and no list entry limiting it below FFh.
bool MayReadExtended(Program& program, uint16_t slot);

// True when the function in slot has extended space to read: it may be read,
// and, as the kernel decides, it is a host bridge (class 0600h) or has a PCI
// Express capability (or a PCI-X one in mode 2), and its dword at 100h is
// neither all ones nor the header's first dword repeated through the space.
bool HasExtendedSpace(Program& program, uint16_t slot);

// With EXT and the window open, when no function has extended space: the
// slot of the first function the window may be read for, whose extended
// bytes the dump then carries, so that a machine file made from the dump
// has the window too (one without extended rows has none, and its replay
// would say so where this run did not); -1 otherwise.
int ExtendedWindowCarrier(Program& program);

// Reads the dword at offset (100h-FFCh) of the function in slot into value.
// False when the read failed: the window is then closed for the rest of the
// run (ExtendedWindowLine says why) and value is all ones.
bool ReadExtendedDword(Program& program, uint16_t slot, uint16_t offset, uint32_t& value);

}  // namespace ferro

#endif
