// Extended configuration space (keyword EXT): offsets 100h-FFFh of a PCI
// Express function, read through the platform's memory-mapped window. A
// phase of its own after the capture opens the window once and decides once
// per function, as the Linux kernel decides it, whether the function has
// extended space: one bit per slot of the table. The listing and the dump
// read that, and read the bytes through the window when they need them; the
// bytes are never kept in the device record (FERRO.EXE's 64 KB data segment
// holds no 4 KB per function).
#ifndef FERRO_PCI_EXTENDED_SPACE_H
#define FERRO_PCI_EXTENDED_SPACE_H

#include <stdint.h>

#include "pci/capability_registers.h"
#include "run/program.h"

namespace ferro {

// The phase, with EXT when the listing or the dump will read the space:
// opens the window and marks each function that has extended space: one
// the window may be read for (no list entry limiting it below FFh, its bus
// covered by the window), and, as the kernel decides, a host bridge (class
// 0600h) or one with a PCI Express capability (or a PCI-X one in mode 2),
// whose dword at 100h is neither all ones nor the header's first dword
// repeated through the space. A read that fails there ends the window at
// that function: the functions before it are still read later.
void FindExtendedSpace(Program& program);

// True when the function in slot has extended space to read, as the phase
// found it, while the window is open. At the function where the phase's
// reads failed the window ends for the rest of the run.
bool HasExtendedSpace(Program& program, uint16_t slot);

// With EXT and the window open, when no function has extended space: the
// slot of the first function the window may be read for, whose extended
// bytes the dump then carries, so that a machine file made from the dump
// has the window too (one without extended rows has none, and its replay
// would say so where this run did not); -1 otherwise.
int ExtendedWindowCarrier(Program& program);

// Reads the dword at offset (100h-FFCh) of the function in slot into value.
// False when the read failed: the window is then closed for the rest of the
// run and value is all ones.
bool ReadExtendedDword(Program& program, uint16_t slot, uint16_t offset, uint32_t& value);

}  // namespace ferro

#endif
