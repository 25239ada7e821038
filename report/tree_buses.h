// The bus tree: every bus with the functions found on it, each bridge with
// its bus numbers and windows and, below it, the buses it leads to.
#ifndef FERRO_REPORT_TREE_BUSES_H
#define FERRO_REPORT_TREE_BUSES_H

#include <stdint.h>

#include "report/pager.h"
#include "run/device_table.h"
#include "run/program.h"

namespace ferro {

constexpr unsigned kBusCount = 256;
constexpr int16_t kRootBus = -1;      // a bus that no found bridge leads to
constexpr int16_t kBusNotShown = -2;  // a bus with no function that no bridge names as its secondary

// Which bridge each bus is drawn under. A bus belongs to the innermost
// found bridge whose secondary-to-subordinate range holds it (a bridge never
// holds the bus it sits on), the later of two alike; bus 0 and buses no
// bridge holds are roots. A chain of bridges that leads back to a bus
// already on it is cut there: that bus becomes a root and is marked.
struct BusTree {
  int16_t parentSlot[kBusCount];   // slot of the bridge, kRootBus or kBusNotShown
  int16_t firstSlot[kBusCount];    // first slot on the bus, -1 for none
  int16_t lastSlot[kBusCount];     // last slot on the bus, -1 for none
  uint8_t loopCut[kBusCount / 8];  // buses made roots to cut a loop
};

// The bus numbers of a bridge record (header type 1 or 2).
struct BridgeBuses {
  uint8_t primary;
  uint8_t secondary;
  uint8_t subordinate;
  // The range holds its own secondary bus.
  bool Valid() const { return secondary <= subordinate; }
  bool Holds(unsigned bus) const { return secondary <= bus && bus <= subordinate; }
};

// True for a present record with the header layout of a PCI-to-PCI or a
// CardBus bridge.
bool IsBridge(const DeviceRecord& record);
BridgeBuses BusesOf(const DeviceRecord& record);

void BuildBusTree(const DeviceTable& table, BusTree& tree);

// Writes the tree through the pager.
void PrintBusTree(Program& program, Pager& pager);

}  // namespace ferro

#endif
