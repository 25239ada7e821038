// The pieces of the search for the configuration window (acpi_window.h): the
// ACPI root pointer's search, a table's signature, length and checksum, and
// the MCFG table's allocation entries, each read through the caller's Memory.
//
// The search reads the PC's physical memory below 4 GB through a Memory
// with bool Read(uint32_t address, uint8_t* bytes, unsigned count), which
// copies count bytes (at most 64) and is false when they cannot be read. (A
// template rather than a virtual call: FERRO.EXE's stack bound admits no
// call that might reach the caller again.)
#ifndef FERRO_PLATFORM_DOS_ACPI_TABLES_H
#define FERRO_PLATFORM_DOS_ACPI_TABLES_H

#include <stdint.h>

#include "platform/dos/ecam_windows.h"

namespace ferro::dos {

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

}  // namespace ferro::dos

#endif
