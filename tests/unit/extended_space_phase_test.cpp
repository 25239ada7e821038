// The extended space phase (keyword EXT): after the capture it opens the
// window once and applies the kernel's rule once per function, one bit per
// slot; the listing and the dump then only read that bit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "pci/extended_space.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;

// A window with a dword at 100h per bus (all ones for none), covering buses
// below coveredBelow, counting every open and read.
class CountingWindow final : public ExtendedConfig {
 public:
  bool Open() override {
    ++opens;
    return opens == 1 && opensOk;
  }
  const char* Reason() override { return "made up"; }
  bool Covers(uint8_t bus) override { return bus < coveredBelow; }
  bool ReadDword(uint8_t bus, uint8_t, uint8_t, uint16_t offset, uint32_t& value) override {
    ++reads;
    if (reads == failingRead) return false;
    auto found = dwords.find({bus, offset});
    value = found != dwords.end() ? found->second : (offset == 0x100 ? firstDword.at(bus) : 0u);
    return true;
  }
  bool opensOk = true;
  uint8_t coveredBelow = 0xFF;
  std::map<uint8_t, uint32_t> firstDword;
  std::map<std::pair<uint8_t, uint16_t>, uint32_t> dwords;
  unsigned opens = 0;
  unsigned reads = 0;
  unsigned failingRead = 0;  // 0: none
};

// A table of functions, one per bus; each with the PCI Express capability
// unless told otherwise.
struct PhaseBench {
  PhaseBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    machine.platform.extended = &window;
    program.settings.extendedSpace = true;
  }
  DeviceRecord& Add(uint8_t bus, uint32_t first, bool express = true) {
    DeviceRecord* r = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(r, nullptr);
    r->address = testing::Address(bus, 0, 0);
    r->StoreDword(0, 0x10D38086u);
    r->readLimit = 0xFF;
    if (express) {
      r->configImage[0x06] = 0x10;  // a capability list
      r->configImage[0x34] = 0x40;
      r->configImage[0x40] = 0x10;  // PCI Express, the last
    }
    window.firstDword[bus] = first;
    return *r;
  }
  std::string Bits() const {
    std::string bits;
    for (int slot = 0; slot <= program.table.lastSlot; ++slot) bits += program.table.ExtendedSpace(slot) ? '1' : '0';
    return bits;
  }
  CountingWindow window;
  FakeMachine machine;
  Program program;
};

TEST(ExtendedSpacePhase, TheKernelsRuleOncePerFunctionOneBitPerSlot) {
  PhaseBench bench;
  bench.Add(0, 0x14010001u);         // 0: AER at 100h
  bench.Add(1, 0xFFFFFFFFu);         // 1: all ones at 100h
  bench.Add(2, 0x14010001u, false);  // 2: no PCI Express capability
  bench.Add(3, 0x10D38086u);         // 3: the header again at every 256 bytes
  for (uint16_t at = 0x200; at < 0x1000; at += 0x100) bench.window.dwords[{3, at}] = 0x10D38086u;
  bench.Add(4, 0x10D38086u);                   // 4: the header at 100h only
  bench.window.dwords[{4, 0x200}] = 0;         //    (a further dword differs)
  bench.Add(5, 0x14010001u).readLimit = 0x7F;  // 5: the list limits it below FFh
  bench.program.table.MarkLimitListed(5);
  bench.Add(0xFF, 0x14010001u);  // 6: a bus the window does not cover
  bench.window.coveredBelow = 0xFF;
  FindExtendedSpace(bench.program);
  EXPECT_EQ(bench.Bits(), "1000100");
  EXPECT_EQ(bench.window.opens, 1u);
  // The listing and the dump ask again and again: no read through the window.
  const unsigned reads = bench.window.reads;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint16_t slot = 0; slot <= 6; ++slot) EXPECT_EQ(HasExtendedSpace(bench.program, slot), slot == 0 || slot == 4);
  }
  EXPECT_EQ(bench.window.reads, reads);
}

TEST(ExtendedSpacePhase, RunsOnlyWhenTheListingOrTheDumpReadsTheSpace) {
  struct Case {
    bool extended;
    bool noScreen;
    bool dump;
    unsigned opens;
  } cases[] = {
      {true, false, false, 1},
      {true, true, true, 1},
      {true, true, false, 0},
      {false, false, true, 0},
  };
  for (const Case& c : cases) {
    PhaseBench bench;
    bench.Add(0, 0x14010001u);
    bench.program.settings.extendedSpace = c.extended;
    bench.program.settings.noScreen = c.noScreen;
    bench.program.settings.dumpToFile = c.dump;
    FindExtendedSpace(bench.program);
    EXPECT_EQ(bench.window.opens, c.opens) << c.extended << c.noScreen << c.dump;
    EXPECT_EQ(bench.Bits(), c.opens == 1 ? "1" : "0");
  }
}

// A grown table (ALL) keeps the bits beside the slots: slot 300's own, not
// slot 44's (300 cut to eight bits).
TEST(ExtendedSpacePhase, SlotsOfAGrownTableKeepTheirOwnBits) {
  PhaseBench bench;
  ASSERT_TRUE(GrowDeviceTable(bench.program.table, bench.machine.heap));
  for (unsigned slot = 0; slot < 300; ++slot) bench.Add(static_cast<uint8_t>(slot % 200), 0xFFFFFFFFu, false);
  bench.Add(0xF0, 0x14010001u);  // slot 300
  FindExtendedSpace(bench.program);
  EXPECT_EQ(bench.Bits(), std::string(300, '0') + "1");
}

// A read that fails while the rule is applied ends the window at that
// function: the functions before it keep their extended space for the
// reports, which end the window when they reach it.
TEST(ExtendedSpacePhase, AFailedReadEndsTheWindowAtItsFunction) {
  PhaseBench bench;
  bench.Add(0, 0x14010001u);
  bench.Add(1, 0x14010001u);
  bench.Add(2, 0x14010001u);
  bench.window.failingRead = 2;  // the rule's read of slot 1
  FindExtendedSpace(bench.program);
  EXPECT_EQ(bench.window.reads, 2u);
  EXPECT_TRUE(HasExtendedSpace(bench.program, 0));
  uint32_t value = 0;
  EXPECT_TRUE(ReadExtendedDword(bench.program, 0, 0x100, value));
  EXPECT_EQ(value, 0x14010001u);
  EXPECT_FALSE(HasExtendedSpace(bench.program, 1));
  EXPECT_EQ(bench.program.extendedWindow, ExtendedWindow::Failed);
  EXPECT_FALSE(HasExtendedSpace(bench.program, 2));
  EXPECT_FALSE(ReadExtendedDword(bench.program, 2, 0x100, value));
  EXPECT_EQ(bench.window.reads, 3u);
}

}  // namespace
}  // namespace ferro
