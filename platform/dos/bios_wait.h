// The millisecond wait of the DOS console, apart from the BIOS calls, so
// that the host's unit tests can drive it with a scripted clock.
//
// The wait asks the BIOS first (INT 15h AH=86h, which counts real time on
// the clock chip). When the BIOS reports failure, the wait counts changes
// of the BIOS tick count (18.2 per second, about 55 ms apart) instead. The
// tick count is read before the BIOS call, so that a BIOS that waited and
// still reported failure has its time counted, not waited a second time.
#ifndef FERRO_PLATFORM_DOS_BIOS_WAIT_H
#define FERRO_PLATFORM_DOS_BIOS_WAIT_H

#include <stdint.h>

namespace ferro::dos {

// Whole ticks of the BIOS clock that last at least `milliseconds`, at least
// one (a tick is 10000/182 ms).
constexpr uint32_t TicksCovering(unsigned milliseconds) {
  const uint32_t ticks = (static_cast<uint32_t>(milliseconds) * 182 + 9999) / 10000;
  return ticks != 0 ? ticks : 1;
}

// The tick changes to wait for: one more than the ticks the time needs,
// since the first change can come at once after the count began.
constexpr uint32_t TickChangesToWait(unsigned milliseconds) { return TicksCovering(milliseconds) + 1; }

// Waits `milliseconds` with `clock`, which offers:
//   uint32_t Ticks()    the BIOS tick count;
//   bool BiosWait(uint32_t microseconds)   INT 15h AH=86h, true on success;
//   void Poll()         called on every round of the tick loop (Ctrl-Break).
template <typename Clock>
void WaitMilliseconds(Clock& clock, unsigned milliseconds) {
  if (milliseconds == 0) return;
  const uint32_t start = clock.Ticks();
  if (clock.BiosWait(static_cast<uint32_t>(milliseconds) * 1000)) return;
  const uint32_t needed = TickChangesToWait(milliseconds);
  uint32_t last = clock.Ticks();
  // The changes during the BIOS call count; at midnight the count starts
  // again from 0, which counts as one change.
  uint32_t seen = last >= start ? last - start : 1;
  while (seen < needed) {
    clock.Poll();
    const uint32_t now = clock.Ticks();
    if (now != last) {
      ++seen;
      last = now;
    }
  }
}

}  // namespace ferro::dos

#endif
