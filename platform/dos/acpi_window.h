// Where FERRO.EXE finds the chipset's memory-mapped configuration window:
// the BIOS's ACPI tables. The root pointer (RSDP, "RSD PTR " on a 16-byte
// boundary in the first KB of the extended BIOS data area, then in
// E0000h-FFFFFh), the root table it names (the XSDT where the pointer's
// revision gives one below 4 GB, else the RSDT), and the MCFG table among
// the root table's entries, whose allocation entries give the window's base
// and bus range for each PCI segment. Every checksum is verified.
//
// Free of the platform: memory is read through the caller's Memory
// (acpi_tables.h), so that the search runs on made-up tables on the host as
// well as on the PC's memory.
#ifndef FERRO_PLATFORM_DOS_ACPI_WINDOW_H
#define FERRO_PLATFORM_DOS_ACPI_WINDOW_H

#include <stdint.h>

#include "platform/dos/acpi_tables.h"
#include "platform/dos/ecam_windows.h"

namespace ferro::dos {

// Searches the ACPI tables for the window; fills windows when Found.
template <typename Memory>
WindowSearch FindEcamWindows(Memory& memory, EcamWindows& windows) {
  windows.count = 0;
  uint8_t rsdp[detail::kRsdpVersion2Size];
  bool sawBad = false;
  detail::Candidate found = detail::Candidate::None;
  uint8_t segment[2];
  if (!memory.Read(detail::kEbdaSegmentWord, segment, 2)) return WindowSearch::MemoryUnreadable;
  const uint32_t ebda = (static_cast<uint32_t>(segment[0]) | static_cast<uint32_t>(segment[1]) << 8) << 4;
  if (ebda != 0) found = detail::FindRootPointer(memory, ebda, detail::kEbdaSearched, rsdp, sawBad);
  if (found == detail::Candidate::None) {
    found = detail::FindRootPointer(memory, detail::kBiosAreaFirst, detail::kLowMemoryEnd - detail::kBiosAreaFirst,
                                    rsdp, sawBad);
  }
  if (found == detail::Candidate::Unreadable) return WindowSearch::MemoryUnreadable;
  if (found == detail::Candidate::None) return sawBad ? WindowSearch::BadRsdp : WindowSearch::NoRsdp;

  // The XSDT where the revision gives one that a 32-bit address reaches,
  // else the RSDT.
  uint32_t root = 0;
  unsigned entrySize = 4;
  const char* rootSignature = "RSDT";
  if (rsdp[15] >= 2 && detail::Dword(rsdp + 28) == 0 && detail::Dword(rsdp + 24) != 0) {
    root = detail::Dword(rsdp + 24);
    entrySize = 8;
    rootSignature = "XSDT";
  } else {
    root = detail::Dword(rsdp + 16);
  }
  if (root == 0) return WindowSearch::NoRootTable;
  uint32_t length = 0;
  bool unreadable = false;
  if (!detail::ReadTable(memory, root, rootSignature, detail::kHeaderSize, length, unreadable)) {
    return unreadable ? WindowSearch::MemoryUnreadable : WindowSearch::BadRootTable;
  }

  // The first MCFG among the root table's entries decides.
  const uint32_t entries = (length - detail::kHeaderSize) / entrySize;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t entry[8];
    if (!memory.Read(root + detail::kHeaderSize + i * entrySize, entry, entrySize)) {
      return WindowSearch::MemoryUnreadable;
    }
    // An entry above 4 GB is not the MCFG a real-mode program reads.
    if (entrySize == 8 && detail::Dword(entry + 4) != 0) continue;
    const uint32_t table = detail::Dword(entry);
    uint8_t signature[4];
    if (table == 0 || !detail::Below4Gb(table, 4)) continue;
    if (!memory.Read(table, signature, 4)) return WindowSearch::MemoryUnreadable;
    if (!detail::Signature(signature, "MCFG")) continue;
    uint32_t mcfgLength = 0;
    if (!detail::ReadTable(memory, table, "MCFG", detail::kMcfgEntriesAt, mcfgLength, unreadable)) {
      return unreadable ? WindowSearch::MemoryUnreadable : WindowSearch::BadMcfg;
    }
    return detail::ReadAllocations(memory, table, mcfgLength, windows);
  }
  return WindowSearch::NoMcfg;
}

}  // namespace ferro::dos

#endif
