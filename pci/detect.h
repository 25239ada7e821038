// Finding out which configuration mechanism the chipset answers to.
#ifndef FERRO_PCI_DETECT_H
#define FERRO_PCI_DETECT_H

#include <stdint.h>

#include "run/program.h"
#include "text/far_text.h"

namespace ferro {

// A dword read at offset 0 identifies a present function when its Vendor ID
// half or its Device ID half is neither 0000h nor FFFFh.
bool FunctionPresent(uint32_t identification);

// Tries mechanism 1 on every device of bus 0, then mechanism 2, and sets
// program.configMechanism. Stores the functions it meets and creates the
// first records; ends the program when not even slot 0 can be had. Returns
// true when mechanism 1 or 2 answered.
bool DetectMechanism(Program& program);

// Written when a record beyond the first cannot be had.
extern const FarText kNotEnoughMemoryForAll;

}  // namespace ferro

#endif
