// The BIOS's PCI interrupt routing table ("$PIR" in F0000h-FFFFFh): where
// each slot's INTA#-INTD# pins are wired (a link value of the interrupt
// router) and which IRQs each link can take, and its report (the keyword
// IRQ), tied to the functions of the listing.
#ifndef FERRO_REPORT_IRQ_ROUTING_H
#define FERRO_REPORT_IRQ_ROUTING_H

#include <stdint.h>

#include "platform/platform.h"
#include "run/program.h"

namespace ferro {

// The table's layout: a 32-byte header, then one 16-byte entry per slot.
constexpr unsigned kRoutingHeaderSize = 32;
constexpr unsigned kRoutingEntrySize = 16;
constexpr unsigned kRoutingPins = 4;  // INTA# to INTD#
// Tables start on a 16-byte boundary.
constexpr unsigned kRoutingAlignment = 16;

// Why a table found by its signature is not decoded.
enum class RoutingTableFault : uint8_t {
  None,
  Version,          // not version 1.0
  TooSmall,         // a size below the header's 32 bytes
  PastEnd,          // the size runs past FFFFFh
  NotWholeEntries,  // a size that is not a multiple of 16
  Checksum,         // its bytes do not add up to 0
};

struct RoutingTable {
  uint32_t offset = 0;  // from F0000h
  uint8_t versionMajor = 0;
  uint8_t versionMinor = 0;
  uint16_t size = 0;
  RoutingTableFault fault = RoutingTableFault::None;
  // The rest of the header; read only for a sound table.
  uint8_t routerBus = 0;
  uint8_t routerDevice = 0;
  uint8_t routerFunction = 0;
  uint16_t exclusiveIrqs = 0;  // bit n: IRQ n is reserved for PCI
  uint16_t compatibleVendor = 0;
  uint16_t compatibleDevice = 0;
  uint32_t miniportData = 0;

  unsigned EntryCount() const { return (size - kRoutingHeaderSize) / kRoutingEntrySize; }
};

struct RoutingPin {
  uint8_t link = 0;   // 0: the pin is not connected
  uint16_t irqs = 0;  // bit n: the link can take IRQ n
};

struct RoutingEntry {
  uint8_t bus = 0;
  uint8_t device = 0;
  RoutingPin pins[kRoutingPins];
  uint8_t slot = 0;  // 0: on-board
};

// Searches the area from offset `from` (a multiple of 16) for the next
// table signature and reads that table's header; false when none is left.
bool FindRoutingTable(BiosArea& bios, uint32_t from, RoutingTable& table);
// Where the search for a further table goes on: past a sound table, else
// at the next boundary.
uint32_t NextRoutingSearch(const RoutingTable& table);
// Reads entry `index` (from 0) of a sound table.
void ReadRoutingEntry(BiosArea& bios, const RoutingTable& table, unsigned index, RoutingEntry& entry);

// The report: every table found with its header and entries, then each
// listed function with an interrupt pin tied to its entry in the first
// sound table. No BIOS area, a refused one, no table: one line.
void ReportRoutingTable(Program& program);

}  // namespace ferro

#endif
