// Extended configuration space on DOS: the window found in the ACPI tables
// (acpi_window), and memory above 1 MB (the tables and the window itself)
// copied down with the BIOS's block move, INT 15h AH=87h, which works in
// real mode and under a memory manager that allows it. A move that fails
// ends the extended reads with one reason.
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

extern "C" {
// The heap's big real mode (far_memory.S), when the program has one: the
// block move leaves DS and ES with 64 KB limits, which the heap's memory
// above the data segment needs at 4 GB again. Absent (null) otherwise.
__attribute__((weak)) uint32_t ferro_big_real_mode();
}

namespace ferro::dos {

namespace {

constexpr uint32_t kLowMemoryEnd = 0x100000;
constexpr uint8_t kBlockMove = 0x87;
constexpr uint8_t kDataAccess = 0x93;  // present, read/write data, accessed

// The descriptor table of INT 15h AH=87h: a null descriptor, one the BIOS
// fills, source, destination, and two more for the BIOS's own use.
struct BlockMoveTable {
  uint8_t bytes[48];
};

void Descriptor(uint8_t* d, uint32_t base) {
  d[0] = 0xFF;  // limit 0-15: 64 KB
  d[1] = 0xFF;
  d[2] = static_cast<uint8_t>(base);
  d[3] = static_cast<uint8_t>(base >> 8);
  d[4] = static_cast<uint8_t>(base >> 16);
  d[5] = kDataAccess;
  d[6] = 0;
  d[7] = static_cast<uint8_t>(base >> 24);
}

uint16_t DataSegment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// The linear address of a byte of the data segment.
uint32_t Linear(const void* p) {
  return static_cast<uint32_t>(DataSegment()) * 16 + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace

bool BlockMove(uint32_t source, uint8_t* bytes, unsigned words, uint8_t& status) {
  BlockMoveTable table;  // on the stack, which lies in the data segment (SS is DS)
  for (uint8_t& b : table.bytes) b = 0;
  Descriptor(table.bytes + 16, source);
  Descriptor(table.bytes + 24, Linear(bytes));
  InterruptRegisters r;
  r.eax = static_cast<uint32_t>(kBlockMove) << 8;
  r.ecx = words;
  r.esi = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&table));  // ES is DS
  ferro_int_15(&r);
  if (ferro_big_real_mode != nullptr) ferro_big_real_mode();
  status = r.ah();
  return !r.carry() && r.ah() == 0;
}

bool DosPhysicalMemory::Read(uint32_t address, uint8_t* bytes, unsigned count) {
  if (address + count <= kLowMemoryEnd) {
    for (unsigned i = 0; i < count; ++i) {
      const uint32_t at = address + i;
      bytes[i] = PeekByte(static_cast<uint16_t>(at >> 4), static_cast<uint16_t>(at & 0x0F));
    }
    return true;
  }
  uint8_t even[kMaxRead + 1];
  if (count > kMaxRead || !BlockMove(address, even, (count + 1) / 2, status_)) return false;
  for (unsigned i = 0; i < count; ++i) bytes[i] = even[i];
  return true;
}

bool DosExtendedConfig::Open() {
  chunk_ = static_cast<uint8_t*>(HeapAllocate(kChunk));
  if (chunk_ == nullptr) {
    FERRO_FAR("not enough memory").CopyTo(reason_, sizeof reason_);
    return false;
  }
  const WindowSearch result = FindEcamWindows(memory_, windows_);
  if (result == WindowSearch::MemoryUnreadable) {
    failed_ = true;
    return false;
  }
  WindowSearchText(result).CopyTo(reason_, sizeof reason_);
  return result == WindowSearch::Found;
}

const char* DosExtendedConfig::Reason() {
  if (failed_) FERRO_FAR("BIOS block move (INT 15h AH=87h) failed").CopyTo(reason_, sizeof reason_);
  return reason_;
}

bool DosExtendedConfig::Covers(uint8_t bus) {
  uint32_t address = 0;
  return windows_.Address(bus, 0, 0, address);
}

bool DosExtendedConfig::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) {
  value = 0xFFFFFFFFu;
  uint32_t base = 0;
  if (failed_ || chunk_ == nullptr) return false;
  if (!windows_.Address(bus, device, function, base)) return true;
  // A function's space is copied down a chunk at a time; the capture reads
  // its dwords in order.
  const uint32_t at = base + (offset & 0xFFCu);
  const uint32_t chunk = at & ~static_cast<uint32_t>(kChunk - 1);
  if (!chunkValid_ || chunk != chunkAddress_) {
    chunkValid_ = false;
    uint8_t status = 0;
    if (!BlockMove(chunk, chunk_, kChunk / 2, status)) {
      failed_ = true;
      return false;
    }
    chunkAddress_ = chunk;
    chunkValid_ = true;
  }
  const uint8_t* b = chunk_ + (at - chunk);
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

}  // namespace ferro::dos
