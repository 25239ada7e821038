// The DOS console's millisecond wait (platform/dos/bios_wait.h) on a
// scripted BIOS clock: the tick count advances after a scripted number of
// rounds of the wait's loop, and the BIOS wait succeeds, fails at once, or
// fails after it waited (as some BIOSes do).
#include <gtest/gtest.h>

#include <vector>

#include "platform/dos/bios_wait.h"

namespace {

using ferro::dos::BiosWait;

struct ScriptedClock {
  enum Bios { Works, Missing, FailsLate } bios = Missing;
  uint32_t tick = 1000;
  // Rounds of the tick loop before each next tick; past the list, 1000.
  std::vector<unsigned> roundsPerTick;
  unsigned rounds = 0;
  unsigned nextTick = 0;
  std::vector<uint32_t> biosCalls;  // microseconds asked for
  unsigned polls = 0;

  uint32_t Ticks() { return tick; }
  bool BiosWait(uint32_t microseconds) {
    biosCalls.push_back(microseconds);
    if (bios == FailsLate) tick += microseconds / 54925;  // whole ticks waited
    return bios == Works;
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
  clock.bios = ScriptedClock::Works;
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 15);
  EXPECT_EQ(clock.biosCalls, std::vector<uint32_t>{15000});
  EXPECT_EQ(clock.polls, 0u);
  EXPECT_EQ(bios, BiosWait::Untried);
}

TEST(DosWait, NoWaitForZero) {
  ScriptedClock clock;
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 0);
  EXPECT_TRUE(clock.biosCalls.empty());
  EXPECT_EQ(clock.polls, 0u);
}

// Without a BIOS wait, a first tick that comes at once does not count as
// the time waited: 15 ms need one whole tick, so the wait ends only at the
// second change.
TEST(DosWait, FirstTickAtOnceIsNotAWholeTick) {
  ScriptedClock clock;
  clock.roundsPerTick = {0, 5, 5};
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 15);
  EXPECT_EQ(clock.tick, 1002u);
  EXPECT_EQ(clock.nextTick, 2u);
}

// The first failure is timed with a longer BIOS wait; a BIOS that does not
// wait is not asked again, and the tick count does every wait.
TEST(DosWait, MissingBiosWaitIsFoundOnceAndPassedOver) {
  ScriptedClock clock;
  clock.roundsPerTick = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 200);
  EXPECT_EQ(bios, BiosWait::Missing);
  EXPECT_EQ(clock.biosCalls, (std::vector<uint32_t>{200000, ferro::dos::kProbeMicroseconds}));
  EXPECT_EQ(clock.tick, 1005u);  // 4 ticks of 55 ms, and the change that may have come at once
  ferro::dos::WaitMilliseconds(clock, bios, 15);
  EXPECT_EQ(clock.biosCalls.size(), 2u);
  EXPECT_EQ(clock.tick, 1007u);
}

// A BIOS that reports failure after it waited: the timed wait shows it,
// the time it took counts, and later waits are the BIOS's alone, with no
// second, counted wait after each.
TEST(DosWait, BiosThatFailsLateIsTrusted) {
  ScriptedClock clock;
  clock.bios = ScriptedClock::FailsLate;
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 15);
  EXPECT_EQ(bios, BiosWait::FailsLate);
  EXPECT_EQ(clock.polls, 0u);  // the probe's 3 ticks cover the 2 changes of 15 ms
  const uint32_t afterProbe = clock.tick;
  ferro::dos::WaitMilliseconds(clock, bios, 200);
  EXPECT_EQ(clock.polls, 0u);
  EXPECT_EQ(clock.tick, afterProbe + 3);  // the BIOS's 200 ms, nothing after it
  EXPECT_EQ(clock.biosCalls.size(), 3u);
}

// A wait longer than the probe goes on counting ticks from before the first
// BIOS call, the calls' ticks included.
TEST(DosWait, LongWaitCountsOnAfterTheProbe) {
  ScriptedClock clock;
  clock.bios = ScriptedClock::FailsLate;
  clock.roundsPerTick = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 1000);
  // 18 ticks from the 1000 ms call, 3 from the probe: 21 changes of the 20 needed.
  EXPECT_EQ(clock.tick, 1021u);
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
  BiosWait bios = BiosWait::Untried;
  ferro::dos::WaitMilliseconds(clock, bios, 15);
  EXPECT_EQ(bios, BiosWait::Missing);
  EXPECT_EQ(clock.tick, 1u);
}

}  // namespace

// The tick count's two words as the BIOS data area holds them, with the
// timer's tick after a scripted number of word reads: the tick that
// carries from the low word into the high one can land between any two.
struct TickingCount {
  uint32_t count;
  unsigned readsBeforeTick;
  unsigned reads = 0;

  uint16_t operator()(uint16_t offset) {
    if (reads++ == readsBeforeTick) ++count;
    return static_cast<uint16_t>(offset == 0 ? count : count >> 16);
  }
};

TEST(DosWait, TickCountIsReadWholeWhenATickCarriesBetweenItsWords) {
  for (const uint32_t before : {0x0000FFFFu, 0x0001FFFFu, 0x0017FFFFu, 0x00001234u}) {
    for (unsigned reads = 0; reads < 8; ++reads) {
      SCOPED_TRACE(testing::Message() << "count " << std::hex << before << ", the tick after " << std::dec << reads
                                      << " word reads");
      TickingCount bios{before, reads};
      const uint32_t read = ferro::dos::WholeTickCount(bios);
      EXPECT_TRUE(read == before || read == before + 1) << std::hex << read;
    }
  }
}

TEST(DosWait, TickCountReadsTheLowWordAtOffset0AndTheHighAtOffset2) {
  TickingCount bios{0x00123456u, 1000};
  EXPECT_EQ(ferro::dos::WholeTickCount(bios), 0x00123456u);
}
