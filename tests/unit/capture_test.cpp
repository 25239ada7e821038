#include "pci/capture.h"

#include <gtest/gtest.h>

#include <string>

#include "pci/detect.h"
#include "pci/enumerate.h"
#include "pci/glue.h"
#include "pci/pci_registers.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::MakeFunction;

// Bytes that show which dwords were read: every byte of the function is
// its own offset plus one, except the identification.
sim::ConfigBytes Patterned(uint16_t vendor, uint16_t device) {
  sim::ConfigBytes b = MakeFunction(vendor, device, 0x07, 0x00, 0x02, 0x00);
  for (unsigned i = 4; i < 256; ++i) {
    if (i < 8 || i > 15) b[i] = static_cast<uint8_t>(i + 1);
  }
  return b;
}

// A machine scanned as the program scans it: detection and enumeration.
struct CaptureRun {
  explicit CaptureRun(sim::MachineFunctions functions)
      : machine(ConfigMechanism::One, std::move(functions)), program(machine.platform) {
    if (DetectMechanism(program)) {
      EnumerateBuses(program);
    } else {
      // Nothing answers: the table holds only the spare first record.
      program.configMechanism = ConfigMechanism::One;
      EXPECT_EQ(program.table.lastSlot, 0);
    }
    machine.console.screen.clear();
  }
  DeviceRecord& Record(int slot) { return *program.table.slots[slot]; }
  void SetAllLimits(int16_t limit) {
    for (int s = 0; s <= program.table.lastSlot; ++s) Record(s).readLimit = limit;
  }
  // Glue search and capture; the reads and waits of these two alone.
  void Run() {
    readsBefore = machine.ports.configReads;
    SearchGlue(program);
    CaptureConfigSpace(program);
  }
  unsigned Reads() const { return machine.ports.configReads - readsBefore; }

  FakeMachine machine;
  Program program;
  unsigned readsBefore = 0;
};

TEST(CaptureConfigSpace, ReadsTheDwordsUpToTheOneHoldingReadLimit) {
  struct Case {
    int16_t readLimit;
    unsigned dwords;
  } cases[] = {{0, 1}, {3, 1}, {4, 2}, {63, 16}, {255, 64}};
  for (const Case& c : cases) {
    sim::MachineFunctions f;
    f[{0, 3, 0}] = Patterned(0x1000, 0x0001);
    CaptureRun run(f);
    run.SetAllLimits(c.readLimit);
    run.Run();
    EXPECT_EQ(run.Reads(), c.dwords) << "ReadLimit " << c.readLimit;
    const DeviceRecord& r = run.Record(0);
    for (unsigned k = 16; k < 256; ++k) {
      const uint8_t want = k < 4 * c.dwords ? static_cast<uint8_t>(k + 1) : 0;
      ASSERT_EQ(r.configImage[k], want) << "ReadLimit " << c.readLimit << " byte " << k;
    }
  }
}

TEST(CaptureConfigSpace, TreeReadsBridgesThroughTheirBusNumbersAndWindows) {
  struct Case {
    const char* name;
    uint8_t headerType;
    bool tree;
    int16_t readLimit;
    unsigned dwords;
  } cases[] = {
      {"bridge, limit 0, TREE: up to 3Fh", 0x01, true, 0, 16},
      {"bridge of a multi-function device, TREE", 0x81, true, 0, 16},
      {"bridge, limit 3Eh, TREE", 0x01, true, 0x3E, 16},
      {"bridge, limit 40h, TREE: its own limit", 0x01, true, 0x40, 17},
      {"bridge, limit FFh, TREE", 0x01, true, 0xFF, 64},
      {"CardBus bridge, limit 0, TREE: up to 47h", 0x02, true, 0, 18},
      {"CardBus bridge, limit 3Fh, TREE", 0x02, true, 0x3F, 18},
      {"no bridge, limit 0, TREE", 0x00, true, 0, 1},
      {"layout 3, limit 0, TREE", 0x03, true, 0, 1},
      {"bridge, limit 0, no TREE", 0x01, false, 0, 1},
      {"CardBus bridge, limit 0, no TREE", 0x02, false, 0, 1},
  };
  for (const Case& c : cases) {
    sim::MachineFunctions f;
    f[{0, 3, 0}] = MakeFunction(0x1011, 0x0001, 0x02, c.headerType, 0x06, 0x04);
    CaptureRun run(f);
    run.program.settings.busTree = c.tree;
    run.SetAllLimits(c.readLimit);
    run.Run();
    EXPECT_EQ(run.Reads(), c.dwords) << c.name;
  }
}

TEST(CaptureConfigSpace, ReadLimitZeroKeepsWhatEnumerationStored) {
  sim::MachineFunctions f;
  f[{0, 3, 0}] = Patterned(0x1000, 0x0001);
  CaptureRun run(f);
  run.SetAllLimits(0);
  run.Run();
  const DeviceRecord& r = run.Record(0);
  EXPECT_EQ(r.VendorId(), 0x1000);
  EXPECT_EQ(r.DeviceId(), 0x0001);
  for (unsigned k = 4; k < 8; ++k) EXPECT_EQ(r.configImage[k], 0) << "byte " << k;
  EXPECT_EQ(r.configImage[8], 0x07);   // revision
  EXPECT_EQ(r.configImage[11], 0x02);  // base class
  for (unsigned k = 16; k < 256; ++k) ASSERT_EQ(r.configImage[k], 0) << "byte " << k;
}

TEST(CaptureConfigSpace, GlueChipPacesEveryReadAndTheEnd) {
  struct Case {
    const char* name;
    uint16_t vendor;
    uint16_t device;
    bool noScreen;
    bool glue;
  } cases[] = {
      {"glue chip 10h 7Dh 00h 00h", 0x7D10, 0x0000, false, true},
      {"glue chip, NOSCREEN", 0x7D10, 0x0000, true, true},
      {"bytes 7Dh 10h 00h 00h", 0x107D, 0x0000, false, false},
      {"bytes 7Dh 10h 00h 00h, NOSCREEN", 0x107D, 0x0000, true, false},
      {"vendor 7D10h, device 0001h", 0x7D10, 0x0001, false, false},
      {"vendor 7D10h, device 0100h", 0x7D10, 0x0100, false, false},
  };
  for (const Case& c : cases) {
    sim::MachineFunctions f;
    f[{0, 0, 0}] = Patterned(c.vendor, c.device);
    f[{0, 1, 0}] = Patterned(0x8086, 0x1234);
    f[{0, 2, 0}] = Patterned(0x10EC, 0x8029);
    CaptureRun run(f);
    run.program.settings.noScreen = c.noScreen;
    run.SetAllLimits(63);
    run.Run();
    EXPECT_EQ(run.program.gluePresent, c.glue) << c.name;
    EXPECT_EQ(run.Reads(), 48u) << c.name;
    EXPECT_EQ(run.machine.console.waitedMs, c.glue ? 48u * 15 + 200 : 0u) << c.name;
    if (c.noScreen) {
      EXPECT_EQ(run.machine.console.screen, "") << c.name;
    }
  }
}

TEST(CaptureConfigSpace, ProgressTextsAreWrittenAndErased) {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = Patterned(0x8086, 0x1234);
  CaptureRun run(f);
  run.Run();
  const std::string want = " Searching 805 glue..." + std::string(21, '\b') + " Reading PCI CFG Space...         " +
                           std::string(34, '\b') + std::string(25, ' ') + std::string(25, '\b');
  EXPECT_EQ(run.machine.console.screen, want);
}

TEST(CaptureConfigSpace, RecordsWithoutAFunctionAreNeitherSearchedNorRead) {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = Patterned(0x8086, 0x1234);
  CaptureRun run(f);
  run.SetAllLimits(255);
  // The spare slot after the last function, made to look like the glue chip.
  DeviceRecord& spare = run.Record(run.program.table.lastSlot);
  ASSERT_EQ(spare.present, 0);
  spare.StoreDword(0, 0x00007D10);
  run.Run();
  EXPECT_FALSE(run.program.gluePresent);
  EXPECT_EQ(run.Reads(), 64u);
  EXPECT_EQ(run.machine.console.waitedMs, 0u);
}

TEST(CaptureConfigSpace, NoFunctionMeansNoReadAndNoWait) {
  CaptureRun run(sim::MachineFunctions{});
  run.program.gluePresent = true;  // SearchGlue must decide afresh
  run.Run();
  EXPECT_FALSE(run.program.gluePresent);
  EXPECT_EQ(run.Reads(), 0u);
  EXPECT_EQ(run.machine.console.waitedMs, 0u);
}

// A system that gives this user fewer bytes than the chipset (the Linux
// kernel gives a user other than root the first 64): per device number,
// how many.
class FakeReach : public ConfigReach {
 public:
  unsigned ReadableBytes(uint8_t bus, uint8_t device, uint8_t function) override {
    (void)bus;
    (void)function;
    asked += 1;
    return device == 3 ? given : 256;
  }
  unsigned given = 64;
  unsigned asked = 0;
};

// The image holds no more than the system gave: the read limit comes down
// to the last byte given (the reads are those of the limit asked for), and
// a limit below it stays.
TEST(CaptureConfigSpace, BytesTheSystemDidNotGiveAreBeyondTheReadLimit) {
  struct Case {
    const char* name;
    unsigned given;
    int16_t readLimit;
    int16_t limitAfter;
  } cases[] = {
      {"64 of 256 given, read to FFh", 64, 0xFF, 0x3F},
      {"64 given, read to 3Fh", 64, 0x3F, 0x3F},
      {"64 given, read to 7Fh", 64, 0x7F, 0x3F},
      {"128 given (a CardBus bridge), read to FFh", 128, 0xFF, 0x7F},
      {"all given", 256, 0xFF, 0xFF},
      {"none given", 0, 0xFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::MachineFunctions f;
    f[{0, 3, 0}] = Patterned(0x1000, 0x0001);
    CaptureRun run(f);
    FakeReach reach;
    reach.given = c.given;
    run.machine.platform.reach = &reach;
    run.SetAllLimits(c.readLimit);
    run.program.table.MarkLimitListed(0);
    run.program.settings.capabilities = true;
    run.Run();
    EXPECT_EQ(run.Reads(), static_cast<unsigned>(c.readLimit / 4 + 1));
    EXPECT_EQ(run.Record(0).readLimit, c.limitAfter);
    EXPECT_EQ(reach.asked, 1u);
  }
}

}  // namespace
}  // namespace ferro

namespace ferro {
namespace {

// CAPS: a function whose limit no list entry set is read whole; a limit the
// list set (a MAX, or FFh) stands; without CAPS nothing changes.
TEST(CaptureConfigSpace, CapsReadsUnlistedFunctionsWholeAndKeepsTheListsLimits) {
  struct Case {
    const char* name;
    bool caps;
    bool listed;
    int16_t readLimit;
    int16_t limitAfter;
    unsigned dwords;
    uint8_t headerType = 0x00;
    bool tree = false;
  } cases[] = {
      {"unnamed, CAPS", true, false, 0, 0xFF, 64},
      {"unnamed, no CAPS", false, false, 0, 0, 1},
      {"list MAX 3Fh, CAPS", true, true, 0x3F, 0x3F, 16},
      {"list MAX 00h, CAPS", true, true, 0, 0, 1},
      {"named without MAX, CAPS", true, true, 0xFF, 0xFF, 64},
      {"bridge of list MAX 1Fh, CAPS and TREE: read to 3Fh, and the walk knows it", true, true, 0x1F, 0x3F, 16, 0x01,
       true},
      {"bridge of list MAX 1Fh, TREE without CAPS", false, true, 0x1F, 0x3F, 16, 0x01, true},
  };
  for (const Case& c : cases) {
    sim::MachineFunctions f;
    f[{0, 3, 0}] = Patterned(0x1000, 0x0001);
    f[{0, 3, 0}][kHeaderTypeOffset] = c.headerType;
    CaptureRun run(f);
    run.program.settings.capabilities = c.caps;
    run.program.settings.busTree = c.tree;
    run.SetAllLimits(c.readLimit);
    if (c.listed) run.program.table.MarkLimitListed(0);
    run.Run();
    EXPECT_EQ(run.Reads(), c.dwords) << c.name;
    EXPECT_EQ(run.Record(0).readLimit, c.limitAfter) << c.name;
  }
}

}  // namespace
}  // namespace ferro
