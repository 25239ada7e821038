// Walking the buses and storing every function that answers: buses 0-14 by
// default, every bus, device and function with the keyword ALL.
#ifndef FERRO_PCI_ENUMERATE_H
#define FERRO_PCI_ENUMERATE_H

#include "run/program.h"

namespace ferro {

constexpr uint8_t kHighestBus = 14;
// The highest bus of the full walk: the bus number is 8 bits under both
// mechanisms (mechanism 2 writes it to the forward register whole).
constexpr uint8_t kHighestFullWalkBus = 255;

// Fills the DeviceTable from slot 0: bus by bus, device by device, function 0
// and then the further functions of a multi-function device. By default it
// walks buses 0-14, passes over device 0 above bus 0 and probes further
// functions up to the first absent one; with Settings' fullWalk it walks
// buses 0-255, device 0 on every bus, and functions 1-7 all. Stops with a
// message when no further record can be had.
void EnumerateBuses(Program& program);

}  // namespace ferro

#endif
