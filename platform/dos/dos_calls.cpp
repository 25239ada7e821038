// The DOS calls on handles and files.
#include "platform/dos/dos_calls.h"

#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {

constexpr unsigned kDosChunk = 0xFFF0;

// DOS takes a buffer as DS:DX, inside the data segment. Bytes that lie
// above it (a device record in the memory of a full walk) pass through
// this buffer.
constexpr uintptr_t kDataSegmentEnd = 0x10000;
constexpr unsigned kBounceSize = 64;
char g_bounce[kBounceSize];

bool InDataSegment(const void* p, size_t count) {
  return reinterpret_cast<uintptr_t>(p) < kDataSegmentEnd && count <= kDataSegmentEnd - reinterpret_cast<uintptr_t>(p);
}

}  // namespace

bool WriteHandle(uint16_t handle, const char* bytes, size_t count) {
  while (count > 0) {
    uint16_t part = static_cast<uint16_t>(count < kDosChunk ? count : kDosChunk);
    const char* buffer = bytes;
    if (!InDataSegment(bytes, part)) {
      if (part > kBounceSize) part = kBounceSize;
      for (unsigned i = 0; i < part; ++i) g_bounce[i] = bytes[i];
      buffer = g_bounce;
    }
    InterruptRegisters r;
    r.eax = 0x4000;
    r.ebx = handle;
    r.ecx = part;
    r.edx = Offset(buffer);
    ferro_int_21(&r);
    if (r.carry() || r.ax() != part) return false;
    bytes += part;
    count -= part;
  }
  return true;
}

int ReadHandle(int handle, uint8_t* buffer, unsigned count) {
  InterruptRegisters r;
  r.eax = 0x3F00;
  r.ebx = static_cast<uint16_t>(handle);
  r.ecx = count < kDosChunk ? count : kDosChunk;
  r.edx = Offset(buffer);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

int OpenFile(const char* name) {
  InterruptRegisters r;
  r.eax = 0x3D00;  // open, read only
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

int CreateFile(const char* name) {
  InterruptRegisters r;
  r.eax = 0x3C00;  // create or truncate, normal attributes
  r.ecx = 0;
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? -1 : r.ax();
}

bool SeekHandle(int handle, uint32_t offset, uint8_t method, uint32_t& position) {
  InterruptRegisters r;
  r.eax = 0x4200u | method;
  r.ebx = static_cast<uint16_t>(handle);
  r.ecx = offset >> 16;
  r.edx = offset & 0xFFFF;
  ferro_int_21(&r);
  position = static_cast<uint32_t>(r.dx()) << 16 | r.ax();
  return !r.carry();
}

bool CloseHandle(int handle) {
  InterruptRegisters r;
  r.eax = 0x3E00;
  r.ebx = static_cast<uint16_t>(handle);
  ferro_int_21(&r);
  return !r.carry();
}

uint16_t DeleteFile(const char* name) {
  InterruptRegisters r;
  r.eax = 0x4100;
  r.edx = Offset(name);
  ferro_int_21(&r);
  return r.carry() ? r.ax() : 0;
}

// INT 21h AH=56h: DS:DX the old name, ES:DI the new (ES is the data
// segment, as DS).
bool RenameFile(const char* from, const char* to) {
  InterruptRegisters r;
  r.eax = 0x5600;
  r.edx = Offset(from);
  r.edi = Offset(to);
  ferro_int_21(&r);
  return !r.carry();
}

}  // namespace ferro::dos
