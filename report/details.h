// The detailed register decode of one function's configuration header:
// class code, command register, base address registers, expansion ROM and
// the bus master timing registers.
#ifndef FERRO_REPORT_DETAILS_H
#define FERRO_REPORT_DETAILS_H

#include <stdint.h>

#include "run/device_table.h"
#include "run/program.h"
#include "text/fixed_text.h"

namespace ferro {

// Writes the decode of the present record in slot, then waits for Enter
// unless output is redirected. The lines are not counted by the pager.
void PrintDetails(Program& program, uint16_t slot);
// The two halves of PrintDetails: the decode's lines, and the wait after them.
void PrintDetailLines(Program& program, uint16_t slot);
void WaitAfterDetails(Program& program);

// The class code as text: the base class in hex, "h, ", then the name of the
// base class and sub-class pair. Every class text ends in a space.
void ClassText(uint8_t baseClass, uint8_t subClass, Text& out);

// The sum of the ConfigImage bytes from first to last inclusive; 0 when
// first is greater than last. Greater than 0 means not all of them are 0.
int16_t SumConfigBytes(const DeviceTable& table, uint16_t slot, uint8_t first, uint8_t last);

}  // namespace ferro

#endif
