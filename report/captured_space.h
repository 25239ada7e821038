// The part of one function's configuration image that the capture filled,
// read through bounds-checked accessors: a capability decoder reads only
// bytes that were captured and never past the 256-byte image.
#ifndef FERRO_REPORT_CAPTURED_SPACE_H
#define FERRO_REPORT_CAPTURED_SPACE_H

#include <stdint.h>

#include "run/device_table.h"
#include "text/fixed_text.h"

namespace ferro {

constexpr unsigned kConfigImageBytes = 256;

struct CapturedSpace {
  const uint8_t* bytes;
  unsigned end;       // one past the last captured byte: the dword that holds readLimit, whole
  uint8_t readLimit;  // the highest byte the capture was asked to read

  // True when bytes offset to offset + count - 1 were all captured.
  bool Holds(unsigned offset, unsigned count) const { return offset + count <= end; }
  uint8_t Byte(unsigned offset) const { return bytes[offset]; }
  uint16_t Word(unsigned offset) const { return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)); }
  uint32_t Dword(unsigned offset) const {
    return static_cast<uint32_t>(Word(offset)) | (static_cast<uint32_t>(Word(offset + 2)) << 16);
  }
};

// The captured space of a record: ReadLimit clamped to 0-255, rounded up to
// its whole dword.
inline CapturedSpace CapturedSpaceOf(const DeviceRecord& record) {
  const int limit = record.readLimit < 0 ? 0 : (record.readLimit > 255 ? 255 : record.readLimit);
  return CapturedSpace{record.configImage, static_cast<unsigned>(limit / 4 * 4 + 4), static_cast<uint8_t>(limit)};
}

// The index-th text of packed, texts one after the other, each ended by its
// zero byte (a table without a pointer per entry, which the DOS build's data
// segment would pay for). index must be below the number of texts.
inline const char* NthText(const char* packed, unsigned index) {
  while (index-- > 0) {
    while (*packed != '\0') ++packed;
    ++packed;
  }
  return packed;
}

// Appends value in decimal, without leading zeros.
inline void AppendDecimal(Text& text, unsigned value) {
  char digits[10];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  while (count > 0) text.Append(digits[--count]);
}

}  // namespace ferro

#endif
