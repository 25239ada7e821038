// The part of one function's configuration image that the capture filled,
// read through bounds-checked accessors: a capability walk or decoder reads only
// bytes that were captured and never past the 256-byte image.
#ifndef FERRO_PCI_CAPTURED_SPACE_H
#define FERRO_PCI_CAPTURED_SPACE_H

#include <stdint.h>

#include "run/device_table.h"
#include "text/bytes.h"

namespace ferro {

constexpr unsigned kConfigImageBytes = 256;

struct CapturedSpace {
  const uint8_t* bytes;
  unsigned end;       // one past the last captured byte: the dword that holds readLimit, whole
  uint8_t readLimit;  // the highest byte the capture was asked to read

  // True when bytes offset to offset + count - 1 were all captured.
  bool Holds(unsigned offset, unsigned count) const { return offset + count <= end; }
  uint8_t Byte(unsigned offset) const { return bytes[offset]; }
  uint16_t Word(unsigned offset) const { return LittleWord(bytes + offset); }
  uint32_t Dword(unsigned offset) const { return LittleDword(bytes + offset); }
};

// The captured space of a record: ReadLimit clamped to 0-255, rounded up to
// its whole dword.
inline CapturedSpace CapturedSpaceOf(const DeviceRecord& record) {
  const int limit = record.readLimit < 0 ? 0 : (record.readLimit > 255 ? 255 : record.readLimit);
  return CapturedSpace{record.configImage, static_cast<unsigned>(limit / 4 * 4 + 4), static_cast<uint8_t>(limit)};
}

}  // namespace ferro

#endif
