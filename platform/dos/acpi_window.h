// Where FERRO.EXE finds the chipset's memory-mapped configuration window:
// the BIOS's ACPI tables. The root pointer (RSDP, "RSD PTR " on a 16-byte
// boundary in the first KB of the extended BIOS data area, then in
// E0000h-FFFFFh), the root table it names (the XSDT where the pointer's
// revision gives one below 4 GB, else the RSDT), and the MCFG table among
// the root table's entries, whose allocation entries give the window's base
// and bus range for each PCI segment. Every checksum is verified.
//
// Free of the platform: memory is read through the caller's Memory, so
// that the search runs on made-up tables on the host as well as on the PC's
// memory.
#ifndef FERRO_PLATFORM_DOS_ACPI_WINDOW_H
#define FERRO_PLATFORM_DOS_ACPI_WINDOW_H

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

// The search reads the PC's physical memory below 4 GB through a Memory
// with bool Read(uint32_t address, uint8_t* bytes, unsigned count), which
// copies count bytes (at most 64) and is false when they cannot be read. (A
// template rather than a virtual call: FERRO.EXE's stack bound admits no
// call that might reach the caller again.)
namespace detail {

inline constexpr uint32_t kEbdaSegmentWord = 0x40E;  // in the BIOS data area
inline constexpr uint32_t kEbdaSearched = 1024;
inline constexpr uint32_t kBiosAreaFirst = 0xE0000;
inline constexpr uint32_t kLowMemoryEnd = 0x100000;
inline constexpr unsigned kRsdpVersion1Size = 20;
inline constexpr unsigned kRsdpVersion2Size = 36;
inline constexpr unsigned kRsdpMaxSize = 1024;
inline constexpr unsigned kHeaderSize = 36;     // every ACPI table's header
inline constexpr unsigned kMcfgEntriesAt = 44;  // the header and 8 reserved bytes
inline constexpr unsigned kMcfgEntrySize = 16;
inline constexpr uint32_t kMaxTableLength = 0x10000;  // longer than any root table or MCFG
inline constexpr unsigned kChunk = 64;

inline uint32_t Dword(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

inline bool Signature(const uint8_t* bytes, const char* signature) {
  for (unsigned i = 0; signature[i] != '\0'; ++i) {
    if (bytes[i] != static_cast<uint8_t>(signature[i])) return false;
  }
  return true;
}

// True when the block [address, address + length) lies below 4 GB.
inline bool Below4Gb(uint32_t address, uint32_t length) { return length == 0 || length - 1 <= 0xFFFFFFFFu - address; }

// The sum of the bytes [address, address + length) modulo 256 in sum; false
// when a read failed.
template <typename Memory>
bool SumOf(Memory& memory, uint32_t address, uint32_t length, uint8_t& sum) {
  uint8_t chunk[kChunk];
  sum = 0;
  for (uint32_t done = 0; done < length;) {
    const unsigned count = length - done < kChunk ? static_cast<unsigned>(length - done) : kChunk;
    if (!memory.Read(address + done, chunk, count)) return false;
    for (unsigned i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + chunk[i]);
    done += count;
  }
  return true;
}

enum class Candidate : uint8_t { None, Bad, Valid, Unreadable };

// The root pointer at address, when there is one, in rsdp (36 bytes; a
// revision-0 pointer's last 16 are 0).
template <typename Memory>
Candidate RootPointerAt(Memory& memory, uint32_t address, uint8_t rsdp[kRsdpVersion2Size]) {
  if (address + kRsdpVersion1Size > kLowMemoryEnd) return Candidate::None;
  if (!memory.Read(address, rsdp, 8)) return Candidate::Unreadable;
  if (!Signature(rsdp, "RSD PTR ")) return Candidate::None;
  for (unsigned i = 0; i < kRsdpVersion2Size; ++i) rsdp[i] = 0;
  uint8_t sum = 0;
  if (!memory.Read(address, rsdp, kRsdpVersion1Size) || !SumOf(memory, address, kRsdpVersion1Size, sum)) {
    return Candidate::Unreadable;
  }
  if (sum != 0) return Candidate::Bad;
  if (rsdp[15] < 2) return Candidate::Valid;
  // Revision 2 and later: the whole structure has a checksum of its own.
  if (address + kRsdpVersion2Size > kLowMemoryEnd) return Candidate::Bad;
  if (!memory.Read(address, rsdp, kRsdpVersion2Size)) return Candidate::Unreadable;
  const uint32_t length = Dword(rsdp + 20);
  if (length < kRsdpVersion2Size || length > kRsdpMaxSize || address + length > kLowMemoryEnd) return Candidate::Bad;
  if (!SumOf(memory, address, length, sum)) return Candidate::Unreadable;
  return sum == 0 ? Candidate::Valid : Candidate::Bad;
}

// Searches [first, first + length) on 16-byte boundaries.
template <typename Memory>
Candidate FindRootPointer(Memory& memory, uint32_t first, uint32_t length, uint8_t rsdp[kRsdpVersion2Size],
                          bool& sawBad) {
  for (uint32_t at = first; at < first + length; at += 16) {
    const Candidate found = RootPointerAt(memory, at, rsdp);
    if (found == Candidate::Valid || found == Candidate::Unreadable) return found;
    if (found == Candidate::Bad) sawBad = true;
  }
  return Candidate::None;
}

// The table at address with the signature: its length in length, checked
// against the minimum, the limit and the checksum over it. False when it is
// not sound, with unreadable set when that was because a read failed.
template <typename Memory>
bool ReadTable(Memory& memory, uint32_t address, const char* signature, uint32_t minimum, uint32_t& length,
               bool& unreadable) {
  uint8_t header[kHeaderSize];
  unreadable = false;
  if (!Below4Gb(address, kHeaderSize) || !memory.Read(address, header, kHeaderSize)) {
    unreadable = true;
    return false;
  }
  length = Dword(header + 4);
  if (!Signature(header, signature) || length < minimum || length > kMaxTableLength || !Below4Gb(address, length)) {
    return false;
  }
  uint8_t sum = 0;
  if (!SumOf(memory, address, length, sum)) {
    unreadable = true;
    return false;
  }
  return sum == 0;
}

// The allocation entries of an MCFG of length bytes at address.
template <typename Memory>
WindowSearch ReadAllocations(Memory& memory, uint32_t address, uint32_t length, EcamWindows& windows) {
  bool above4Gb = false;
  windows.count = 0;
  const uint32_t entries = (length - kMcfgEntriesAt) / kMcfgEntrySize;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t entry[kMcfgEntrySize];
    if (!memory.Read(address + kMcfgEntriesAt + i * kMcfgEntrySize, entry, kMcfgEntrySize)) {
      return WindowSearch::MemoryUnreadable;
    }
    const uint32_t base = Dword(entry);
    const uint32_t baseHigh = Dword(entry + 4);
    const unsigned segment = static_cast<unsigned>(entry[8]) | static_cast<unsigned>(entry[9]) << 8;
    const uint8_t first = entry[10];
    const uint8_t last = entry[11];
    if (segment != 0 || last < first) continue;
    const uint32_t span = (static_cast<uint32_t>(last - first) + 1) << 20;
    if (baseHigh != 0 || !Below4Gb(base, span)) {
      above4Gb = true;
      continue;
    }
    if (windows.count == EcamWindows::kMaxRanges) continue;
    EcamRange& range = windows.ranges[windows.count++];
    range.base = base;
    range.firstBus = first;
    range.lastBus = last;
  }
  if (windows.count > 0) return WindowSearch::Found;
  return above4Gb ? WindowSearch::WindowAbove4Gb : WindowSearch::NoSegmentZero;
}

}  // namespace detail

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
