// The BIOS area on DOS: the bytes of segment F000h as they stand.
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {
constexpr uint16_t kBiosSegment = 0xF000;  // linear F0000h
}  // namespace

void DosBiosArea::Read(uint32_t offset, uint8_t* bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) bytes[i] = PeekByte(kBiosSegment, static_cast<uint16_t>(offset + i));
}

}  // namespace ferro::dos
