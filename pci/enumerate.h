// Walking buses 0-14 and storing every function that answers.
#ifndef FERRO_PCI_ENUMERATE_H
#define FERRO_PCI_ENUMERATE_H

#include "driver/program.h"

namespace ferro {

constexpr uint8_t kHighestBus = 14;

// Fills the DeviceTable from slot 0: bus by bus, device by device, function 0
// and then the further functions of a multi-function device up to the first
// absent one. Stops with a message when no further record can be had.
void EnumerateBuses(Program& program);

}  // namespace ferro

#endif
