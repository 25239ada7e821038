// The keyword IRQ: the routing table's search and checks on small made-up
// BIOS areas, and the report's text, tied to the listed functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pci/pci_registers.h"
#include "report/irq_routing.h"
#include "run/settings.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;

class FakeBiosArea : public BiosArea {
 public:
  Access Open() override {
    ++opens;
    return access;
  }
  const char* Refusal() override { return refusal.c_str(); }
  void Read(uint32_t offset, uint8_t* bytes, unsigned count) override {
    EXPECT_LE(offset + count, kSize) << "a read outside the area";
    for (unsigned i = 0; i < count; ++i) bytes[i] = offset + i < kSize ? area[offset + i] : 0;
  }

  Access access = Access::Readable;
  std::string refusal;
  std::vector<uint8_t> area = std::vector<uint8_t>(kSize, 0);
  unsigned opens = 0;
};

struct Pin {
  uint8_t link;
  uint16_t irqs;
};

std::vector<uint8_t> Entry(uint8_t bus, uint8_t device, std::vector<Pin> pins, uint8_t slot) {
  pins.resize(4, Pin{0, 0});
  std::vector<uint8_t> e = {bus, static_cast<uint8_t>(device << 3)};
  for (const Pin& p : pins) {
    e.push_back(p.link);
    e.push_back(static_cast<uint8_t>(p.irqs));
    e.push_back(static_cast<uint8_t>(p.irqs >> 8));
  }
  e.push_back(slot);
  e.push_back(0);
  return e;
}

struct TableSpec {
  std::vector<std::vector<uint8_t>> entries = {};
  uint8_t routerBus = 0;
  uint8_t routerDevFn = 0x08;  // 00:01.0
  uint16_t exclusive = 0;
  uint16_t vendor = 0x8086;
  uint16_t device = 0x122E;
  uint32_t miniport = 0;
  uint8_t major = 1;
  uint8_t minor = 0;
  int size = -1;  // -1: header and entries
  bool goodSum = true;
};

std::vector<uint8_t> Table(const TableSpec& spec) {
  std::vector<uint8_t> t = {'$', 'P', 'I', 'R', spec.minor, spec.major, 0, 0, spec.routerBus, spec.routerDevFn};
  auto word = [&](uint16_t w) {
    t.push_back(static_cast<uint8_t>(w));
    t.push_back(static_cast<uint8_t>(w >> 8));
  };
  word(spec.exclusive);
  word(spec.vendor);
  word(spec.device);
  word(static_cast<uint16_t>(spec.miniport));
  word(static_cast<uint16_t>(spec.miniport >> 16));
  t.resize(32, 0);
  for (const auto& e : spec.entries) t.insert(t.end(), e.begin(), e.end());
  const unsigned size = spec.size < 0 ? static_cast<unsigned>(t.size()) : static_cast<unsigned>(spec.size);
  t[6] = static_cast<uint8_t>(size);
  t[7] = static_cast<uint8_t>(size >> 8);
  uint8_t sum = 0;
  for (unsigned i = 0; i < size && i < t.size(); ++i) sum = static_cast<uint8_t>(sum + t[i]);
  t[31] = static_cast<uint8_t>(t[31] - sum + (spec.goodSum ? 0 : 1));
  return t;
}

void Place(FakeBiosArea& bios, uint32_t offset, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size() && offset + i < BiosArea::kSize; ++i) bios.area[offset + i] = bytes[i];
}

constexpr uint16_t kAllIrqs = 0xDEF8;  // 3-7, 9-12, 14, 15

TEST(FindRoutingTable, EachFaultAndWhereTheSearchGoesOn) {
  const std::vector<uint8_t> one = Table({{Entry(0, 1, {{0x60, kAllIrqs}}, 0)}});
  struct Case {
    const char* name;
    uint32_t offset;
    std::vector<uint8_t> bytes;
    RoutingTableFault fault;
    uint32_t next;  // where the search goes on
  } cases[] = {
      {"sound", 0x5C80, one, RoutingTableFault::None, 0x5C80 + 48},
      {"bad checksum", 0x5C80, Table({.entries = {Entry(0, 1, {{0x60, 8}}, 0)}, .goodSum = false}),
       RoutingTableFault::Checksum, 0x5C90},
      {"version 1.1", 0x100, Table({.minor = 1}), RoutingTableFault::Version, 0x110},
      {"version 2.0", 0x100, Table({.major = 2}), RoutingTableFault::Version, 0x110},
      {"size 16", 0x100, Table({.size = 16}), RoutingTableFault::TooSmall, 0x110},
      {"size 31", 0x100, Table({.size = 31}), RoutingTableFault::TooSmall, 0x110},
      {"size 40", 0x100, Table({.size = 40}), RoutingTableFault::NotWholeEntries, 0x110},
      {"header alone", 0x100, Table({}), RoutingTableFault::None, 0x120},
      {"entries past FFFFFh", 0xFFD0, Table({{Entry(0, 1, {}, 0), Entry(0, 2, {}, 0)}}), RoutingTableFault::PastEnd,
       0xFFE0},
      {"header past FFFFFh", 0xFFF0, one, RoutingTableFault::PastEnd, 0x10000},
      {"ends at FFFFFh", 0xFFD0, one, RoutingTableFault::None, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBiosArea bios;
    Place(bios, c.offset, c.bytes);
    RoutingTable table;
    ASSERT_TRUE(FindRoutingTable(bios, 0, table));
    EXPECT_EQ(table.offset, c.offset);
    EXPECT_EQ(table.fault, c.fault);
    EXPECT_EQ(NextRoutingSearch(table), c.next);
    RoutingTable further;
    EXPECT_FALSE(FindRoutingTable(bios, NextRoutingSearch(table), further));
  }
}

TEST(FindRoutingTable, OnlySignaturesOnSixteenByteBoundaries) {
  FakeBiosArea bios;
  Place(bios, 0x2008, Table({}));
  Place(bios, 0xFFFC, {'$', 'P', 'I', 'R'});
  RoutingTable table;
  EXPECT_FALSE(FindRoutingTable(bios, 0, table));
}

TEST(FindRoutingTable, HeaderAndEntryFields) {
  FakeBiosArea bios;
  Place(bios, 0x40,
        Table({.entries = {Entry(2, 0x1F, {{0x00, 0}, {0xF1, 0x8000}, {0x63, 0x0600}}, 9)},
               .routerBus = 3,
               .routerDevFn = 0xFA,  // 1F.2
               .exclusive = 0x0E00,
               .vendor = 0x1106,
               .device = 0x0586,
               .miniport = 0x12345678}));
  RoutingTable table;
  ASSERT_TRUE(FindRoutingTable(bios, 0, table));
  EXPECT_EQ(table.fault, RoutingTableFault::None);
  EXPECT_EQ(table.routerBus, 3);
  EXPECT_EQ(table.routerDevice, 0x1F);
  EXPECT_EQ(table.routerFunction, 2);
  EXPECT_EQ(table.exclusiveIrqs, 0x0E00);
  EXPECT_EQ(table.compatibleVendor, 0x1106);
  EXPECT_EQ(table.compatibleDevice, 0x0586);
  EXPECT_EQ(table.miniportData, 0x12345678u);
  ASSERT_EQ(table.EntryCount(), 1u);
  RoutingEntry entry;
  ReadRoutingEntry(bios, table, 0, entry);
  EXPECT_EQ(entry.bus, 2);
  EXPECT_EQ(entry.device, 0x1F);
  EXPECT_EQ(entry.slot, 9);
  EXPECT_EQ(entry.pins[0].link, 0);
  EXPECT_EQ(entry.pins[1].link, 0xF1);
  EXPECT_EQ(entry.pins[1].irqs, 0x8000);
  EXPECT_EQ(entry.pins[2].link, 0x63);
  EXPECT_EQ(entry.pins[2].irqs, 0x0600);
  EXPECT_EQ(entry.pins[3].link, 0);
}

// A program with its table filled by hand, as the scan, the vendor list and
// the capture leave it, and a BIOS area.
struct ReportBench {
  ReportBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    machine.platform.bios = &bios;
    program.output.BindToStandardOutput();
  }
  DeviceRecord& Add(uint8_t bus, uint8_t device, uint8_t function, uint8_t pin, uint8_t line, const char* vendor = "",
                    const char* name = "") {
    DeviceRecord* r = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(r, nullptr);
    r->address = testing::Address(bus, device, function);
    r->StoreDword(0, 0x70008086u);
    r->configImage[kInterruptPinOffset] = pin;
    r->configImage[kInterruptLineOffset] = line;
    r->vendorName.Assign(vendor);
    r->deviceName.Assign(name);
    return *r;
  }
  std::string Report() {
    ReportRoutingTable(program);
    return machine.system.standardOutput;
  }

  FakeBiosArea bios;
  FakeMachine machine;
  Program program;
};

const char kTableAt[] = "PCI IRQ routing table at F5C80h: ";
const std::string kTableLine = std::string(kTableAt) + "version 1.0, ";

TEST(ReportRoutingTable, NoAreaARefusedOneAndNoTableEachGiveOneLine) {
  {
    ReportBench bench;
    bench.machine.platform.bios = nullptr;
    EXPECT_EQ(bench.Report(), "No BIOS area\r\n");
  }
  {
    ReportBench bench;
    bench.bios.access = BiosArea::Access::Absent;
    EXPECT_EQ(bench.Report(), "No BIOS area\r\n");
  }
  {
    ReportBench bench;
    bench.bios.access = BiosArea::Access::Refused;
    bench.bios.refusal = "/dev/mem: Operation not permitted";
    EXPECT_EQ(bench.Report(), "BIOS area unreadable: /dev/mem: Operation not permitted\r\n");
  }
  {
    ReportBench bench;
    bench.Add(0, 3, 0, 1, 11);
    EXPECT_EQ(bench.Report(), "No PCI IRQ routing table\r\n");
    EXPECT_EQ(bench.bios.opens, 1u);
  }
}

TEST(ReportRoutingTable, ABadTableIsOneLineAndNotDecoded) {
  struct Case {
    TableSpec spec;
    std::string line;
  } cases[] = {
      {{.goodSum = false}, "version 1.0, 32 bytes, checksum wrong, not decoded"},
      {{.major = 2}, "version 2.0, 32 bytes, not version 1.0, not decoded"},
      {{.size = 16}, "version 1.0, 16 bytes, size below 32, not decoded"},
      {{.size = 40}, "version 1.0, 40 bytes, size not a multiple of 16, not decoded"},
      {{.size = 0xA390}, "version 1.0, 41872 bytes, runs past FFFFFh, not decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ReportBench bench;
    bench.Add(0, 1, 0, 1, 11);
    Place(bench.bios, 0x5C80, Table(c.spec));
    EXPECT_EQ(bench.Report(), kTableAt + c.line + "\r\n");
  }
}

// The slot lines' grammar, which scripts compare with biosdecode: bus and
// device, the slot, each connected pin with its link and IRQs.
TEST(ReportRoutingTable, HeaderAndSlotLines) {
  ReportBench bench;
  Place(bench.bios, 0x5C80,
        Table({.entries = {Entry(0, 1, {{0x60, kAllIrqs}, {0x61, 0x0001}, {0x62, 0}, {0x63, 0x8000}}, 0),
                           Entry(0x1A, 0x1F, {{0, 0}, {0xF1, 0x0600}}, 12), Entry(0, 2, {}, 255)},
               .exclusive = 0x0E00,
               .miniport = 0xC0FFEE01}));
  EXPECT_EQ(bench.Report(),
            kTableLine +
                "80 bytes, checksum correct\r\n"
                "Interrupt router 00:01.0: not found among the listed functions; compatible router 8086:122Eh; "
                "miniport data C0FFEE01h\r\n"
                "PCI exclusive IRQs 9,10,11\r\n"
                "Slot entries: 3\r\n"
                "  00:01 on-board INTA=60h:3,4,5,6,7,9,10,11,12,14,15 INTB=61h:0 INTC=62h:none INTD=63h:15\r\n"
                "  1A:1F slot 12 INTB=F1h:9,10\r\n"
                "  00:02 slot 255\r\n");
}

TEST(ReportRoutingTable, TheRouterNamedFromTheListingOrByItsIds) {
  struct Case {
    const char* vendor;
    const char* device;
    std::string line;
  } cases[] = {
      {"Intel Corporation", "82371SB PIIX3 ISA", "Interrupt router 00:07.0: Intel Corporation, 82371SB PIIX3 ISA"},
      {"", "", "Interrupt router 00:07.0: 8086h, 7000h"},
  };
  for (const Case& c : cases) {
    ReportBench bench;
    bench.Add(0, 7, 1, 0, 0);  // another function of the router's device
    bench.Add(0, 7, 0, 0, 0, c.vendor, c.device);
    Place(bench.bios, 0x5C80, Table({.routerDevFn = 0x38, .vendor = 0, .device = 0}));
    EXPECT_NE(bench.Report().find(c.line + "; no compatible router\r\n"), std::string::npos) << bench.Report();
  }
}

// Each listed function with a pin, tied to the entry of its own bus and
// device (a bridged bus's entry for a function behind the bridge), its
// link's IRQs, the warning for an Interrupt Line the link cannot take, and
// the functions that share the link.
TEST(ReportRoutingTable, FunctionsTiedToTheirEntries) {
  ReportBench bench;
  bench.Add(0, 1, 0, 0, 0, "Intel", "PIIX");   // the router, no pin
  bench.Add(0, 3, 0, 1, 11);                   // INTA of slot 1: link 61h
  bench.Add(0, 3, 1, 2, 5);                    // INTB: link 62h, IRQ 5 not allowed
  bench.Add(0, 4, 0, 1, 0);                    // not set: no warning
  bench.Add(0, 4, 1, 4, 0xFF);                 // INTD: not connected in its entry
  bench.Add(0, 5, 0, 1, 10);                   // no entry
  bench.Add(0, 6, 0, 7, 10);                   // not a pin A-D
  bench.Add(1, 5, 0, 3, 9);                    // behind a bridge: link 61h again
  bench.Add(1, 5, 1, 2, 0xFF);                 // link 62h; not connected line: no warning
  bench.Add(0, 3, 2, 1, 14, "Unlisted", "X");  // absent record below
  bench.program.table.slots[bench.program.table.lastSlot]->present = 0;
  Place(bench.bios, 0x5C80,
        Table({{Entry(0, 3, {{0x61, kAllIrqs}, {0x62, 0x0C00}}, 1), Entry(0, 4, {{0x63, kAllIrqs}}, 2),
                Entry(1, 5, {{0x60, 0}, {0x62, 0x0600}, {0x61, 0x0200}}, 3),
                Entry(0, 3, {{0x99, 1}}, 9)}}));  // a second entry for 00:03 is never used
  const std::string report = bench.Report();
  const std::string ties = report.substr(report.find("Pins tied"));
  EXPECT_EQ(ties,
            "Pins tied to the table at F5C80h:\r\n"
            "00:03.0 INTA: entry 00:03 slot 1, link 61h, IRQs 3,4,5,6,7,9,10,11,12,14,15; Interrupt Line 11\r\n"
            "    shares link 61h with 01:05.0\r\n"
            "00:03.1 INTB: entry 00:03 slot 1, link 62h, IRQs 10,11; Interrupt Line 5\r\n"
            "    WARNING: Interrupt Line outside the link's IRQs\r\n"
            "    shares link 62h with 01:05.1\r\n"
            "00:04.0 INTA: entry 00:04 slot 2, link 63h, IRQs 3,4,5,6,7,9,10,11,12,14,15; Interrupt Line 0\r\n"
            "00:04.1 INTD: entry 00:04 slot 2, not connected; Interrupt Line 255\r\n"
            "00:05.0 INTA: no entry; Interrupt Line 10\r\n"
            "00:06.0 pin 07h: not INTA-INTD\r\n"
            "01:05.0 INTC: entry 01:05 slot 3, link 61h, IRQs 9; Interrupt Line 9\r\n"
            "    shares link 61h with 00:03.0\r\n"
            "01:05.1 INTB: entry 01:05 slot 3, link 62h, IRQs 9,10; Interrupt Line 255\r\n"
            "    shares link 62h with 00:03.1\r\n");
  EXPECT_NE(report.find("Interrupt router 00:01.0: Intel, PIIX; compatible router 8086:122Eh\r\n"), std::string::npos);
}

// An Interrupt Line above 15 is never one a link can take.
TEST(ReportRoutingTable, ALineAboveFifteenIsWarnedAbout) {
  ReportBench bench;
  bench.Add(0, 3, 0, 1, 16);
  Place(bench.bios, 0x5C80, Table({{Entry(0, 3, {{0x61, 0xFFFF}}, 1)}}));
  EXPECT_NE(
      bench.Report().find("00:03.0 INTA: entry 00:03 slot 1, link 61h, IRQs 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15; "
                          "Interrupt Line 16\r\n    WARNING: Interrupt Line outside the link's IRQs\r\n"),
      std::string::npos);
}

// Forty functions on one link: the first one's sharers line, 374 bytes,
// goes on in a line of its own after its last blank that fits, and every
// address is there.
TEST(ReportRoutingTable, ALongSharersLineIsContinuedNotCut) {
  ReportBench bench;
  TableSpec spec;
  std::string want = "    shares link 61h with";
  for (unsigned i = 0; i < 40; ++i) {
    const uint8_t bus = static_cast<uint8_t>(1 + i / 20);
    const uint8_t device = static_cast<uint8_t>(i % 20);
    bench.Add(bus, device, 0, 1, 11);
    spec.entries.push_back(Entry(bus, device, {{0x61, 0x0800}}, static_cast<uint8_t>(i + 1)));
    if (i == 0) continue;
    char address[16];
    snprintf(address, sizeof address, "%s%02X:%02X.0", i == 1 ? " " : ", ", bus, device);
    want += address;
  }
  Place(bench.bios, 0x5C80, Table(spec));
  const std::string report = bench.Report();
  // The lines between the first function's tie and the second's.
  const size_t from = report.find("    shares link 61h");
  const size_t to = report.find("\r\n01:01.0 INTA", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string block = report.substr(from, to - from) + "\r\n";
  std::string joined;
  unsigned lines = 0;
  for (size_t at = 0, next; (next = block.find("\r\n", at)) != std::string::npos; at = next + 2) {
    const std::string part = block.substr(at, next - at);
    EXPECT_LE(part.size(), 255u);
    if (lines++ == 0) {
      joined = part;
      continue;
    }
    ASSERT_EQ(part.compare(0, 4, "    "), 0) << part;
    joined += " " + part.substr(4);
  }
  EXPECT_EQ(lines, 2u);
  EXPECT_EQ(joined, want);
}

// A table grown past its 129 slots (ALL on a server): every function still
// tied, slot 300 among them, without the sharers' lines.
TEST(ReportRoutingTable, AGrownTableIsTiedWithoutSharers) {
  ReportBench bench;
  ASSERT_TRUE(GrowDeviceTable(bench.program.table, bench.machine.heap));
  for (unsigned slot = 0; slot < 300; ++slot) bench.Add(0x10, static_cast<uint8_t>(slot % 32), 0, 0, 0);
  bench.Add(0, 3, 0, 1, 11);  // slot 300
  bench.Add(0, 3, 1, 1, 11);  // slot 301, on the same link
  Place(bench.bios, 0x5C80, Table({.entries = {Entry(0, 3, {{0x61, 0x0800}}, 1)}}));
  const std::string report = bench.Report();
  EXPECT_EQ(report.substr(report.find("Pins tied")),
            "Pins tied to the table at F5C80h:\r\n"
            "    sharers left out: more than 129 functions\r\n"
            "00:03.0 INTA: entry 00:03 slot 1, link 61h, IRQs 11; Interrupt Line 11\r\n"
            "00:03.1 INTA: entry 00:03 slot 1, link 61h, IRQs 11; Interrupt Line 11\r\n");
}

// Two tables: both reported in full, the functions tied to the first sound
// one, after a bad one before it.
TEST(ReportRoutingTable, EveryTableReportedAndTheFirstSoundOneTied) {
  ReportBench bench;
  bench.Add(0, 3, 0, 1, 11);
  Place(bench.bios, 0x1000, Table({.entries = {Entry(0, 3, {{0x70, 8}}, 1)}, .goodSum = false}));
  Place(bench.bios, 0x2000, Table({{Entry(0, 3, {{0x61, 0x0800}}, 1)}}));
  Place(bench.bios, 0x3000, Table({.entries = {Entry(0, 3, {{0x62, 0x0800}}, 1)}, .routerDevFn = 0x10}));
  const std::string report = bench.Report();
  EXPECT_EQ(report,
            "PCI IRQ routing table at F1000h: version 1.0, 48 bytes, checksum wrong, not decoded\r\n"
            "PCI IRQ routing table at F2000h: version 1.0, 48 bytes, checksum correct\r\n"
            "Interrupt router 00:01.0: not found among the listed functions; compatible router 8086:122Eh\r\n"
            "PCI exclusive IRQs none\r\n"
            "Slot entries: 1\r\n"
            "  00:03 slot 1 INTA=61h:11\r\n"
            "PCI IRQ routing table at F3000h: version 1.0, 48 bytes, checksum correct\r\n"
            "Interrupt router 00:02.0: not found among the listed functions; compatible router 8086:122Eh\r\n"
            "PCI exclusive IRQs none\r\n"
            "Slot entries: 1\r\n"
            "  00:03 slot 1 INTA=62h:11\r\n"
            "Pins tied to the table at F2000h:\r\n"
            "00:03.0 INTA: entry 00:03 slot 1, link 61h, IRQs 11; Interrupt Line 11\r\n");
}

TEST(SettingsIrq, IrqKeyword) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool irq;
  } cases[] = {
      {"no arguments", {}, false},
      {"capitals", {"IRQ"}, true},
      {"lower case", {"irq"}, true},
      {"mixed case", {"iRq"}, true},
      {"with others", {"ALL", "irq", "DUMP=X"}, true},
      {"trailing letter", {"IRQS"}, false},
      {"leading slash", {"/IRQ"}, false},
      {"two letters", {"IR"}, false},
      {"as a dump file name", {"DUMP=IRQ"}, false},
      {"the other keywords", {"DETAIL", "V", "NOSCREEN", "DEBUG", "ALL", "DUMP=A"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSystem system;
    system.arguments = c.arguments;
    Settings settings;
    settings.irqRouting = true;  // the parse starts from false whatever came before
    ParseCommandLine(settings, system);
    EXPECT_EQ(settings.irqRouting, c.irq);
  }
  testing::FakeSystem system;
  system.arguments = {"IRQ"};
  Settings settings;
  ParseCommandLine(settings, system);
  EXPECT_FALSE(settings.detailMode || settings.noScreen || settings.dumpToFile || settings.debugTrace ||
               settings.fullWalk);
}

}  // namespace
}  // namespace ferro
