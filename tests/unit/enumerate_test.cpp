#include "pci/enumerate.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "pci/detect.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::MakeFunction;

using Address = std::tuple<int, int, int>;

struct ScanRun {
  explicit ScanRun(ConfigMechanism mechanism, sim::MachineFunctions f, long records = -1)
      : machine(mechanism, std::move(f)), program(machine.platform) {
    machine.heap.recordLimit = records;
  }
  void Scan() {
    ASSERT_TRUE(DetectMechanism(program));
    readsBefore = machine.ports.configReads;
    EnumerateBuses(program);
  }
  std::vector<Address> Stored() const {
    std::vector<Address> out;
    for (int s = 0; s <= program.table.lastSlot; ++s) {
      if (const DeviceRecord* r = program.table.PresentRecord(s))
        out.emplace_back(Number(r->address.bus), Number(r->address.device), Number(r->address.function));
    }
    return out;
  }
  unsigned EnumerationReads() const { return machine.ports.configReads - readsBefore; }
  FakeMachine machine;
  Program program;
  unsigned readsBefore = 0;
};

TEST(EnumerateBuses, WalkRangesOfBothMechanisms) {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = MakeFunction(0x8086, 0x1237);
  f[{0, 20, 0}] = MakeFunction(0x1000, 0x0001);  // devices 16-31: mechanism 1 only
  f[{1, 0, 0}] = MakeFunction(0x10EC, 0x8029);   // device 0 of bus 1: never probed
  f[{1, 1, 0}] = MakeFunction(0x10EC, 0x8029);
  f[{14, 15, 0}] = MakeFunction(0x5333, 0x8811);
  f[{15, 1, 0}] = MakeFunction(0x5333, 0x8811);  // bus 15: never probed
  {
    ScanRun run(ConfigMechanism::One, f);
    run.Scan();
    EXPECT_EQ(run.Stored(), (std::vector<Address>{{0, 0, 0}, {0, 20, 0}, {1, 1, 0}, {14, 15, 0}}));
    EXPECT_EQ(run.EnumerationReads(), 466u + 2 * 4);
  }
  {
    ScanRun run(ConfigMechanism::Two, f);
    run.Scan();
    EXPECT_EQ(run.Stored(), (std::vector<Address>{{0, 0, 0}, {1, 1, 0}, {14, 15, 0}}));
    EXPECT_EQ(run.EnumerationReads(), 226u + 2 * 3);
  }
}

TEST(EnumerateBuses, StoresIdentificationAndClassRegisters) {
  sim::MachineFunctions f;
  sim::ConfigBytes b = MakeFunction(0x1000, 0x0003, 0x12, 0x00, 0x01, 0x00);
  b[0x09] = 0x01;
  b[0x0C] = 0x08;
  b[0x0D] = 0x40;
  b[0x0F] = 0x00;
  b[0x04] = 0x17;  // not stored by the walk
  b[0x3C] = 11;
  f[{0, 9, 0}] = b;
  ScanRun run(ConfigMechanism::One, f);
  run.Scan();
  const DeviceRecord& r = *run.program.table.slots[0];
  for (int i = 0; i < 256; ++i) {
    const bool walked = i < 4 || (i >= 8 && i < 16);
    EXPECT_EQ(r.configImage[i], walked ? b[i] : 0) << "offset " << i;
  }
}

TEST(EnumerateBuses, FurtherFunctionsUpToTheFirstGap) {
  sim::MachineFunctions f;
  for (int fn : {0, 1, 2, 4}) f[{0, 5, static_cast<uint8_t>(fn)}] = MakeFunction(0x8086, 0x7000 + fn, 0, 0x80);
  for (int fn : {0, 1}) f[{0, 6, static_cast<uint8_t>(fn)}] = MakeFunction(0x8086, 0x7100 + fn, 0, 0x00);
  for (int fn : {0, 1}) f[{2, 3, static_cast<uint8_t>(fn)}] = MakeFunction(0x8086, 0x7200 + fn, 0, 0x80);
  ScanRun run(ConfigMechanism::One, f);
  run.Scan();
  EXPECT_EQ(run.Stored(), (std::vector<Address>{{0, 5, 0}, {0, 5, 1}, {0, 5, 2}, {0, 6, 0}, {2, 3, 0}, {2, 3, 1}}));
  // Device 5: functions 1, 2 and 3 probed, never 4; device 6 (single): none;
  // the device on bus 2: functions 1 and 2, read on bus 2.
  EXPECT_EQ(run.EnumerationReads(), 466u + 2 * 6 + 3 + 2);
  EXPECT_EQ(run.program.table.slots[5]->address.bus, BusNumber{2});
  EXPECT_EQ(run.program.table.slots[5]->DeviceId(), 0x7201);
}

TEST(EnumerateBuses, ReusesDetectionRecords) {
  sim::MachineFunctions f;
  for (uint8_t d : {0, 3, 12}) f[{0, d, 0}] = MakeFunction(0x1000, d);
  ScanRun run(ConfigMechanism::One, f);
  run.Scan();
  EXPECT_EQ(run.program.table.foundCount, 3);
  EXPECT_EQ(run.program.table.lastSlot, 3);
  EXPECT_EQ(run.machine.heap.Allocations(), 4u);  // no record made twice
}

TEST(EnumerateBuses, FailedAllocationDuringFurtherFunctionsEndsTheWalk) {
  sim::MachineFunctions f;
  for (int fn = 0; fn < 4; ++fn) f[{0, 0, static_cast<uint8_t>(fn)}] = MakeFunction(0x8086, fn, 0, 0x80);
  f[{0, 1, 0}] = MakeFunction(0x8086, 0x99);
  // Detection makes slots 0-2 (two functions of bus 0 seen as function 0);
  // enumeration then needs slot 3 after function 2 and gets it, but not slot 4.
  ScanRun run(ConfigMechanism::One, f, 4);
  run.Scan();
  EXPECT_EQ(run.Stored(), (std::vector<Address>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}));
  EXPECT_EQ(run.program.table.lastSlot, 3);
  EXPECT_EQ(run.program.table.foundCount, 4);
  EXPECT_EQ(run.machine.console.screen, "Nicht genug Speicher, um alle Devices auszuwerten!\r\n");
  // Nothing read after the failure: no function 4, no device 1.
  EXPECT_EQ(run.EnumerationReads(), 1u + 2 + 3 * 3);
}

TEST(EnumerateBuses, FullTableStopsAt129WithoutPassingSlot128) {
  sim::MachineFunctions f;
  for (uint8_t bus = 0; bus <= 14; ++bus) {
    for (uint8_t d = 1; d <= 10; ++d) f[{bus, d, 0}] = MakeFunction(0x1000, static_cast<uint16_t>(bus * 32 + d));
  }
  ScanRun run(ConfigMechanism::One, f);
  run.Scan();
  EXPECT_EQ(run.program.table.foundCount, 129);
  EXPECT_EQ(run.program.table.lastSlot, 128);
  EXPECT_EQ(run.Stored().size(), 129u);
  EXPECT_EQ(run.machine.heap.Allocations(), 129u);
  EXPECT_EQ(run.machine.console.screen, "Nicht genug Speicher, um alle Devices auszuwerten!\r\n");
  EXPECT_EQ(std::get<0>(run.Stored().back()), 12);  // bus 12, device 9 is the 129th
  EXPECT_EQ(std::get<1>(run.Stored().back()), 9);
}

// A machine of 300 functions on buses 0 to 29, ten devices each, device 1
// upwards: more than the default table's 129.
sim::MachineFunctions ThreeHundredFunctions() {
  sim::MachineFunctions f;
  for (uint8_t bus = 0; bus < 30; ++bus) {
    for (uint8_t d = 1; d <= 10; ++d) f[{bus, d, 0}] = MakeFunction(0x1000, static_cast<uint16_t>(bus * 32 + d));
  }
  return f;
}

// With ALL the table grows beyond 129 as far as the heap has records: the
// walk ends with the message and the count only when the heap is truly
// full, after the last record that fit; without room for the grown table
// it keeps its 129 slots.
TEST(EnumerateBuses, FullWalkTableGrowsAsFarAsTheHeapAllows) {
  struct Case {
    const char* name;
    long records;     // the heap's room for records (-1: no limit)
    bool workspace;   // room for the grown table's slots
    unsigned stored;  // functions stored
    std::string screen;
  } cases[] = {
      {"every function", -1, true, 300, ""},
      // Room for exactly the machine's functions: none is lost, nothing said.
      {"the heap full with the 300th record", 300, true, 300, ""},
      {"the heap full after 200 records", 200, true, 200,
       "Nicht genug Speicher, um alle Devices auszuwerten!\r\n200 functions stored.\r\n"},
      {"no room for the grown table", -1, false, 129,
       "Nicht genug Speicher, um alle Devices auszuwerten!\r\n129 functions stored.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRun run(ConfigMechanism::One, ThreeHundredFunctions(), c.records);
    run.machine.heap.workspace = c.workspace;
    run.program.settings.fullWalk = true;
    run.Scan();
    const std::vector<Address> stored = run.Stored();
    ASSERT_EQ(stored.size(), c.stored);
    EXPECT_EQ(run.program.table.foundCount, c.stored);
    EXPECT_EQ(run.machine.console.screen, c.screen);
    // In walk order, none lost: the n-th function of the machine in slot n.
    for (unsigned n = 0; n < stored.size(); ++n) {
      ASSERT_EQ(stored[n], (Address{static_cast<int>(n / 10), static_cast<int>(n % 10 + 1), 0})) << "slot " << n;
    }
  }
}

// At the grown table's 4096 slots the walk ends only when a further
// function is found, and then says it is the table's limit, not the heap's.
TEST(EnumerateBuses, FullWalkAtTheTablesLimitSaysSoOnlyWhenAFunctionIsLeftOut) {
  for (unsigned functions : {4096u, 4097u}) {
    SCOPED_TRACE(functions);
    sim::MachineFunctions f;
    for (unsigned n = 0; n < functions; ++n) {
      f[{static_cast<uint8_t>(n / 32), static_cast<uint8_t>(n % 32), 0}] =
          MakeFunction(0x1000, static_cast<uint16_t>(n));
    }
    ScanRun run(ConfigMechanism::One, f);
    run.program.settings.fullWalk = true;
    run.Scan();
    EXPECT_EQ(run.program.table.foundCount, 4096);
    EXPECT_EQ(run.machine.console.screen,
              functions == 4096 ? "" : "4096 functions stored: the table holds no more.\r\n");
  }
}

TEST(EnumerateBuses, WithoutAllTheTableKeeps129SlotsWhateverTheHeapHas) {
  sim::MachineFunctions f = ThreeHundredFunctions();
  ScanRun run(ConfigMechanism::One, f);
  run.Scan();
  EXPECT_EQ(run.program.table.capacity, kTableSlots);
  EXPECT_EQ(run.Stored().size(), 129u);
  EXPECT_EQ(run.machine.console.screen, "Nicht genug Speicher, um alle Devices auszuwerten!\r\n");
}

TEST(DeviceTable, GrowingKeepsTheRecordsAndStopsAt4096) {
  testing::FakeHeap heap;
  DeviceTable table;
  for (uint16_t s = 0; s < 3; ++s) ASSERT_TRUE(AllocateDeviceRecord(table, heap, s));
  DeviceRecord* const first = table.slots[0];
  EXPECT_FALSE(AllocateDeviceRecord(table, heap, 129));
  ASSERT_TRUE(GrowDeviceTable(table, heap));
  EXPECT_EQ(table.capacity, kFullWalkSlots);
  EXPECT_EQ(table.slots[0], first);
  EXPECT_EQ(table.slots[3], nullptr);
  EXPECT_NE(table.vendorOrder, nullptr);
  EXPECT_TRUE(AllocateDeviceRecord(table, heap, 129));
  EXPECT_TRUE(AllocateDeviceRecord(table, heap, 4095));
  EXPECT_FALSE(AllocateDeviceRecord(table, heap, 4096));
  EXPECT_EQ(table.lastSlot, 4095);
  EXPECT_EQ(heap.Allocations(), 5u);  // the grown slots are workspace, not records
}

TEST(DeviceTable, FailedAllocationKeepsEarlierSlots) {
  testing::FakeHeap heap;
  heap.recordLimit = 3;
  DeviceTable table;
  for (uint8_t s = 0; s < 3; ++s) ASSERT_TRUE(AllocateDeviceRecord(table, heap, s));
  table.slots[1]->present = 1;
  EXPECT_FALSE(AllocateDeviceRecord(table, heap, 3));
  EXPECT_EQ(table.lastSlot, 2);
  EXPECT_EQ(table.slots[3], nullptr);
  EXPECT_NE(table.PresentRecord(1), nullptr);
  EXPECT_EQ(table.PresentRecord(2), nullptr);  // exists, holds no function
  EXPECT_EQ(heap.policyInstalls, 1u);          // slot 0 installs the policy again
}

TEST(DeviceTable, FreshRecordIsCleared) {
  testing::FakeHeap heap;
  DeviceTable table;
  ASSERT_TRUE(AllocateDeviceRecord(table, heap, 0));
  const DeviceRecord& r = *table.slots[0];
  EXPECT_EQ(r.present, 0);
  EXPECT_EQ(r.readLimit, 0);
  EXPECT_TRUE(r.vendorName.Empty());
  EXPECT_TRUE(r.deviceName.Empty());
  for (uint8_t byte : r.configImage) EXPECT_EQ(byte, 0);
  EXPECT_FALSE(AllocateDeviceRecord(table, heap, 0));    // a slot is made once
  EXPECT_FALSE(AllocateDeviceRecord(table, heap, 129));  // no slot past 128
}

}  // namespace
}  // namespace ferro
