// The search for the memory-mapped configuration window in the ACPI
// tables: root pointer, root table, MCFG, each checked before it is used.
#include "platform/dos/acpi_window.h"

namespace ferro::dos {

bool EcamWindows::Address(uint8_t bus, uint8_t device, uint8_t function, uint32_t& address) const {
  for (unsigned i = 0; i < count; ++i) {
    const EcamRange& range = ranges[i];
    if (bus < range.firstBus || bus > range.lastBus) continue;
    address = range.base + (static_cast<uint32_t>(bus - range.firstBus) << 20) +
              (static_cast<uint32_t>(device & 0x1F) << 15) + (static_cast<uint32_t>(function & 0x07) << 12);
    return true;
  }
  return false;
}

const char* WindowSearchText(WindowSearch result) {
  switch (result) {
    case WindowSearch::Found:
      return "window found";
    case WindowSearch::NoRsdp:
      return "no ACPI RSDP";
    case WindowSearch::BadRsdp:
      return "bad ACPI RSDP checksum";
    case WindowSearch::NoRootTable:
      return "no ACPI RSDT or XSDT below 4 GB";
    case WindowSearch::BadRootTable:
      return "bad ACPI RSDT or XSDT";
    case WindowSearch::NoMcfg:
      return "no ACPI MCFG table";
    case WindowSearch::BadMcfg:
      return "bad ACPI MCFG table";
    case WindowSearch::NoSegmentZero:
      return "no MCFG window for PCI segment 0";
    case WindowSearch::WindowAbove4Gb:
      return "MCFG window above 4 GB";
    case WindowSearch::MemoryUnreadable:
      return "ACPI tables unreadable";
  }
  return "";
}

}  // namespace ferro::dos
