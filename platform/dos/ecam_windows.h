// The memory-mapped configuration windows that FERRO.EXE can reach, as the
// ACPI tables give them (acpi_window.h), and what the search for them found.
#ifndef FERRO_PLATFORM_DOS_ECAM_WINDOWS_H
#define FERRO_PLATFORM_DOS_ECAM_WINDOWS_H

#include <stdint.h>

#include "text/far_text.h"

namespace ferro::dos {

// One allocation entry of PCI segment 0 that a real-mode program can reach:
// buses firstBus to lastBus at base, 1 MB per bus.
struct EcamRange {
  uint32_t base = 0;
  uint8_t firstBus = 0;
  uint8_t lastBus = 0;
};

struct EcamWindows {
  static constexpr unsigned kMaxRanges = 4;
  EcamRange ranges[kMaxRanges];
  unsigned count = 0;

  // The physical address of offset 0 of bus:device.function (device 0-31,
  // function 0-7): base + (bus - first bus) << 20 + device << 15 +
  // function << 12 of the range holding the bus; false when none does.
  bool Address(uint8_t bus, uint8_t device, uint8_t function, uint32_t& address) const;
};

enum class WindowSearch : uint8_t {
  Found,
  NoRsdp,           // no root pointer with its signature
  BadRsdp,          // only root pointers whose checksum is wrong
  NoRootTable,      // the pointer names no root table below 4 GB
  BadRootTable,     // the root table's signature, length or checksum is wrong
  NoMcfg,           // the root table names no MCFG table
  BadMcfg,          // the MCFG table's length or checksum is wrong
  NoSegmentZero,    // the MCFG names no window for PCI segment 0
  WindowAbove4Gb,   // the only windows of segment 0 lie above 4 GB
  MemoryUnreadable  // a read of the tables failed
};

// The search's result as one line of text, without a line end.
FarText WindowSearchText(WindowSearch result);

}  // namespace ferro::dos

#endif
