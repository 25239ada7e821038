// The millisecond wait of the DOS console, apart from the BIOS calls, so
// that the host's unit tests can drive it with a scripted clock.
//
// The wait asks the BIOS (INT 15h AH=86h, which counts real time on the
// clock chip). When the BIOS reports failure, the wait counts changes of
// the BIOS tick count (18.2 per second, about 55 ms apart) instead, from a
// count read before the BIOS call. Some BIOSes report failure although
// they waited: the first failure is timed against the tick count with a
// longer BIOS wait, and a BIOS that did wait is trusted from then on,
// so that it does not get a second, counted wait after each of its own.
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

// The BIOS tick count (0040:006Ch) read whole. It is two words that the
// timer interrupt changes together; read one after the other, a tick
// between the two reads that carries from the low word into the high one
// (once an hour) gives a count 65,536 off, and a wait could end at once.
// So the count is read until two reads in a row agree: a tick inside one
// read changes the low word, and the next read differs from it.
// readWord(offset) reads the word at offset 0 (low) or 2 (high) of the
// count.
template <typename ReadWord>
uint32_t WholeTickCount(ReadWord&& readWord) {
  auto read = [&readWord] {
    const uint32_t low = readWord(0);
    const uint32_t high = readWord(2);
    return low | high << 16;
  };
  uint32_t count = read();
  for (;;) {
    const uint32_t again = read();
    if (again == count) return count;
    count = again;
  }
}

// What the BIOS wait has shown itself to be.
enum class BiosWait : uint8_t {
  Untried,    // no failure seen yet
  FailsLate,  // reports failure, but waits
  Missing,    // reports failure at once: the tick count does every wait
};

// The BIOS wait that times a reported failure: three ticks. A BIOS that
// waits lets at least two changes of the tick count pass in it.
constexpr uint32_t kProbeTicks = 3;
constexpr uint32_t kProbeMicroseconds = kProbeTicks * 54925;
constexpr uint32_t kProbeChangesOfAWait = 2;

// Waits `milliseconds` with `clock`, which offers:
//   uint32_t Ticks()    the BIOS tick count;
//   bool BiosWait(uint32_t microseconds)   INT 15h AH=86h, true on success;
//   void Poll()         called on every round of the tick loop (Ctrl-Break).
// `bios` keeps what the BIOS wait has shown, from one wait to the next.
template <typename Clock>
void WaitMilliseconds(Clock& clock, BiosWait& bios, unsigned milliseconds) {
  if (milliseconds == 0) return;
  const uint32_t start = clock.Ticks();
  if (bios != BiosWait::Missing) {
    if (clock.BiosWait(static_cast<uint32_t>(milliseconds) * 1000)) return;
    if (bios == BiosWait::FailsLate) return;
    const uint32_t before = clock.Ticks();
    clock.BiosWait(kProbeMicroseconds);
    const uint32_t after = clock.Ticks();
    bios = after >= before && after - before >= kProbeChangesOfAWait ? BiosWait::FailsLate : BiosWait::Missing;
  }
  const uint32_t needed = TickChangesToWait(milliseconds);
  uint32_t last = clock.Ticks();
  // The changes since the first count, the BIOS calls' included; at
  // midnight the count starts again from 0, which counts as one change.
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
