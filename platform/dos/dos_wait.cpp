// The console's millisecond wait on DOS: the BIOS wait (INT 15h AH=86h)
// where it works, else the BIOS tick count (bios_wait.h).
#include "platform/dos/bios_wait.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {

constexpr uint16_t kBiosTickCount = 0x006C;

// The BIOS side of the wait (bios_wait.h).
struct BiosClock {
  uint32_t Ticks() { return BiosTickCount(); }
  bool BiosWait(uint32_t microseconds) {
    InterruptRegisters r;
    r.eax = 0x8600;
    r.ecx = microseconds >> 16;
    r.edx = microseconds & 0xFFFF;
    ferro_int_15(&r);
    return !r.carry();
  }
  void Poll() { CheckBreak(); }
};

BiosWait g_biosWait = BiosWait::Untried;

}  // namespace

uint32_t BiosTickCount() {
  return WholeTickCount(
      [](uint16_t offset) { return PeekWord(kBiosData, static_cast<uint16_t>(kBiosTickCount + offset)); });
}

void DosConsole::WaitMilliseconds(unsigned milliseconds) {
  CheckBreak();
  BiosClock clock;
  dos::WaitMilliseconds(clock, g_biosWait, milliseconds);
  CheckBreak();
}

}  // namespace ferro::dos
