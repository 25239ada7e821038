// The DOS console's millisecond wait (platform/dos/bios_wait.h) on a
// scripted BIOS clock: the tick count advances by a fixed step on every
// read after the BIOS call, and the BIOS call itself may succeed, fail at
// once, or fail after it let ticks pass.
#include "platform/dos/bios_wait.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ScriptedClock {
  uint32_t tick = 1000;
  bool biosSucceeds = false;
  uint32_t ticksDuringBios = 0;
  // Rounds of the tick loop after which the next tick comes; 0: at once.
  std::vector<unsigned> roundsPerTick;
  unsigned rounds = 0;
  unsigned nextTick = 0;
  uint32_t biosMicroseconds = 0;
  unsigned polls = 0;

  uint32_t Ticks() { return tick; }
  bool BiosWait(uint32_t microseconds) {
    biosMicroseconds = microseconds;
    tick += ticksDuringBios;
    return biosSucceeds;
  }
  void Poll() {
    ++polls;
    const unsigned wait = nextTick < roundsPerTick.size() ? roundsPerTick[nextTick] : 1000;
    if (rounds++ >= wait) {
      ++tick;
      ++nextTick;
      rounds = 0;
    }
  }
};

TEST(DosWait, TickCounts) {
  struct Case {
    unsigned milliseconds;
    uint32_t ticks;
  };
  for (const Case& c : {Case{1, 1}, Case{15, 1}, Case{54, 1}, Case{55, 2}, Case{200, 4}, Case{1000, 19}}) {
    EXPECT_EQ(ferro::dos::TicksCovering(c.milliseconds), c.ticks) << c.milliseconds << " ms";
    EXPECT_EQ(ferro::dos::TickChangesToWait(c.milliseconds), c.ticks + 1) << c.milliseconds << " ms";
  }
}

TEST(DosWait, BiosWaitEndsTheWait) {
  ScriptedClock clock;
  clock.biosSucceeds = true;
  ferro::dos::WaitMilliseconds(clock, 15);
  EXPECT_EQ(clock.biosMicroseconds, 15000u);
  EXPECT_EQ(clock.polls, 0u);
  EXPECT_EQ(clock.tick, 1000u);
}

TEST(DosWait, NoWaitForZero) {
  ScriptedClock clock;
  ferro::dos::WaitMilliseconds(clock, 0);
  EXPECT_EQ(clock.biosMicroseconds, 0u);
  EXPECT_EQ(clock.polls, 0u);
}

// Without a BIOS wait, a first tick that comes at once does not count as
// the time waited: 15 ms need one whole tick, so the wait ends only at the
// second change.
TEST(DosWait, FirstTickAtOnceIsNotAWholeTick) {
  ScriptedClock clock;
  clock.roundsPerTick = {0, 5, 5};
  ferro::dos::WaitMilliseconds(clock, 15);
  EXPECT_EQ(clock.tick, 1002u);
  EXPECT_EQ(clock.nextTick, 2u);
}

TEST(DosWait, FallbackCountsTicksOfTheTime) {
  ScriptedClock clock;
  clock.roundsPerTick = {3, 3, 3, 3, 3, 3, 3};
  ferro::dos::WaitMilliseconds(clock, 200);
  EXPECT_EQ(clock.tick, 1005u);  // 4 ticks of 55 ms, and the change that started the first
}

// A BIOS that waited and still set the carry flag: the ticks that passed
// during the call count, so the wait is not made a second time.
TEST(DosWait, TicksDuringAFailedBiosCallCount) {
  ScriptedClock clock;
  clock.ticksDuringBios = 4;
  clock.roundsPerTick = {3, 3, 3, 3, 3};
  ferro::dos::WaitMilliseconds(clock, 200);
  EXPECT_EQ(clock.tick, 1005u);
  EXPECT_EQ(clock.nextTick, 1u);
}

TEST(DosWait, BiosCallThatTookTheWholeTimeEndsTheWait) {
  ScriptedClock clock;
  clock.ticksDuringBios = 6;
  ferro::dos::WaitMilliseconds(clock, 200);
  EXPECT_EQ(clock.tick, 1006u);
  EXPECT_EQ(clock.polls, 0u);
}

// At midnight the BIOS starts the count again from 0: one change.
TEST(DosWait, MidnightCountsAsOneChange) {
  struct MidnightClock : ScriptedClock {
    bool BiosWait(uint32_t) {
      tick = 0;
      return false;
    }
  } clock;
  clock.tick = 0x1800AF;
  clock.roundsPerTick = {2, 2, 2};
  ferro::dos::WaitMilliseconds(clock, 15);
  EXPECT_EQ(clock.tick, 1u);
}

}  // namespace
