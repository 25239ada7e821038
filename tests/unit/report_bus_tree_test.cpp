// The bus tree and the bridge windows: small hand-made tables, drawn and
// compared whole, and window registers decoded one case at a time.
#include <gtest/gtest.h>

#include <string>

#include "pci/pci_registers.h"
#include "report/tree_buses.h"
#include "report/tree_windows.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;

// The drawing as UTF-8 with line feeds, so that expectations read as the
// tree looks on a terminal.
std::string Readable(const std::string& cp437) {
  std::string out;
  for (size_t i = 0; i < cp437.size(); ++i) {
    switch (static_cast<unsigned char>(cp437[i])) {
      case 0xB3:
        out += "│";
        break;
      case 0xC3:
        out += "├";
        break;
      case 0xC0:
        out += "└";
        break;
      case 0xC4:
        out += "─";
        break;
      case '\r':
        break;
      default:
        out += cp437[i];
    }
  }
  return out;
}

struct TreeBench {
  TreeBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
  }

  DeviceRecord& Add(uint8_t bus, uint8_t device, uint8_t function, const char* name) {
    DeviceRecord* added = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(added, nullptr);
    DeviceRecord& r = *added;
    r.address = testing::Address(bus, device, function);
    r.StoreDword(0, 0x12348086u);
    r.vendorName.Assign("V");
    r.deviceName.Assign(name);
    return r;
  }
  // A PCI-to-PCI bridge with closed windows, or a CardBus bridge.
  DeviceRecord& AddBridge(uint8_t bus, uint8_t device, uint8_t secondary, uint8_t subordinate,
                          uint8_t layout = kHeaderBridge) {
    DeviceRecord& r = Add(bus, device, 0, layout == kHeaderBridge ? "bridge" : "cardbus");
    r.configImage[kHeaderTypeOffset] = layout;
    r.configImage[0x18] = bus;
    r.configImage[0x19] = secondary;
    r.configImage[0x1A] = subordinate;
    if (layout == kHeaderBridge) {
      r.configImage[0x1C] = 0xF0;  // I/O base above its limit
      r.StoreDword(0x20, 0x0000FFF0u);
      r.StoreDword(0x24, 0x0000FFF0u);
    } else {
      r.StoreDword(0x1C, 0xFFFFF000u);
      r.StoreDword(0x24, 0xFFFFF000u);
      r.StoreDword(0x2C, 0x0000FFFCu);
      r.StoreDword(0x34, 0x0000FFFCu);
    }
    return r;
  }
  // The pager's count starts far from a page's end unless a test sets it.
  std::string Draw(int16_t lines = -1000) {
    Pager pager(program, lines);
    PrintBusTree(program, pager);
    lineCounter = pager.Lines();
    return Readable(machine.system.standardOutput);
  }

  FakeMachine machine;
  Program program;
  int16_t lineCounter = 0;
};

TEST(BusTree, BridgesLeadToTheirBusesAndOtherBusesAreRoots) {
  TreeBench bench;
  bench.Add(0, 0, 0, "host");
  DeviceRecord& bridge = bench.AddBridge(0, 1, 1, 1);
  bridge.configImage[0x1C] = 0xD0;
  bridge.configImage[0x1D] = 0xD0;
  bridge.StoreDword(0x20, 0xFEF0FEF0u);
  bench.Add(0, 2, 0, "last on bus 0");
  bench.Add(1, 0, 0, "behind the bridge");
  bench.Add(1, 0, 1, "its second function");
  bench.Add(0x80, 3, 0, "on a bus of its own");
  EXPECT_EQ(bench.Draw(),
            "PCI bus tree\n"
            "Bus 00h\n"
            "├─00:00.0 V host\n"
            "├─00:01.0 V bridge\n"
            "│ │ primary 00h, secondary 01h, subordinate 01h\n"
            "│ │ I/O D000h-DFFFh\n"
            "│ │ memory FEF00000h-FEFFFFFFh\n"
            "│ │ prefetchable none\n"
            "│ └─Bus 01h\n"
            "│   ├─01:00.0 V behind the bridge\n"
            "│   └─01:00.1 V its second function\n"
            "└─00:02.0 V last on bus 0\n"
            "Bus 80h\n"
            "└─80:03.0 V on a bus of its own\n");
}

TEST(BusTree, SwitchPortsNestAndEmptyBusesAreShown) {
  TreeBench bench;
  bench.AddBridge(0, 0x1C, 1, 4);  // root port
  bench.AddBridge(1, 0, 2, 4);     // switch upstream port
  bench.AddBridge(2, 0, 3, 3);     // downstream ports
  bench.AddBridge(2, 1, 4, 4);
  bench.Add(3, 0, 0, "card");
  EXPECT_EQ(bench.Draw(),
            "PCI bus tree\n"
            "Bus 00h\n"
            "└─00:1C.0 V bridge\n"
            "  │ primary 00h, secondary 01h, subordinate 04h\n"
            "  │ I/O none\n"
            "  │ memory none\n"
            "  │ prefetchable none\n"
            "  └─Bus 01h\n"
            "    └─01:00.0 V bridge\n"
            "      │ primary 01h, secondary 02h, subordinate 04h\n"
            "      │ I/O none\n"
            "      │ memory none\n"
            "      │ prefetchable none\n"
            "      └─Bus 02h\n"
            "        ├─02:00.0 V bridge\n"
            "        │ │ primary 02h, secondary 03h, subordinate 03h\n"
            "        │ │ I/O none\n"
            "        │ │ memory none\n"
            "        │ │ prefetchable none\n"
            "        │ └─Bus 03h\n"
            "        │   └─03:00.0 V card\n"
            "        └─02:01.0 V bridge\n"
            "          │ primary 02h, secondary 04h, subordinate 04h\n"
            "          │ I/O none\n"
            "          │ memory none\n"
            "          │ prefetchable none\n"
            "          └─Bus 04h, no functions\n");
}

TEST(BusTree, CardBusBridgeLeadsToItsCardBuses) {
  TreeBench bench;
  DeviceRecord& cardbus = bench.AddBridge(0, 0x0A, 0x1D, 0x20, kHeaderCardBus);
  cardbus.StoreDword(0x1C, 0x20000000u);
  cardbus.StoreDword(0x20, 0x20FFF000u);
  cardbus.configImage[0x3F] = 0x01;  // memory window 0 prefetchable
  cardbus.StoreDword(0x2C, 0x00004000u);
  cardbus.StoreDword(0x30, 0x000040FFu);
  bench.Add(0x1D, 0, 0, "card");
  bench.Add(0x1E, 0, 0, "card behind a second bus of the range");
  EXPECT_EQ(bench.Draw(),
            "PCI bus tree\n"
            "Bus 00h\n"
            "└─00:0A.0 V cardbus\n"
            "  │ CardBus primary 00h, secondary 1Dh, subordinate 20h\n"
            "  │ prefetchable 20000000h-20FFFFFFh\n"
            "  │ memory none\n"
            "  │ I/O 00004000h-000040FFh\n"
            "  │ I/O none\n"
            "  ├─Bus 1Dh\n"
            "  │ └─1D:00.0 V card\n"
            "  └─Bus 1Eh\n"
            "    └─1E:00.0 V card behind a second bus of the range\n");
}

// Marks: ranges that overlap without one bridge lying behind the other, a
// secondary bus above the subordinate, and bridges that lead in a loop. No
// bus is drawn twice and the drawing ends.
TEST(BusTree, BrokenBusNumbersAreMarkedAndDrawnOnce) {
  struct Case {
    const char* name;
    void (*build)(TreeBench&);
    const char* want;
  } cases[] = {
      {"overlapping ranges",
       [](TreeBench& b) {
         b.AddBridge(0, 1, 1, 3);
         b.AddBridge(0, 2, 2, 4);
         b.Add(2, 0, 0, "card");
       },
       "PCI bus tree\n"
       "Bus 00h\n"
       "├─00:01.0 V bridge\n"
       "│ │ primary 00h, secondary 01h, subordinate 03h, range overlaps 00:02.0\n"
       "│ │ I/O none\n"
       "│ │ memory none\n"
       "│ │ prefetchable none\n"
       "│ └─Bus 01h, no functions\n"
       "└─00:02.0 V bridge\n"
       "  │ primary 00h, secondary 02h, subordinate 04h, range overlaps 00:01.0\n"
       "  │ I/O none\n"
       "  │ memory none\n"
       "  │ prefetchable none\n"
       "  └─Bus 02h\n"
       "    └─02:00.0 V card\n"},
      {"secondary bus above the subordinate",
       [](TreeBench& b) {
         b.AddBridge(0, 1, 5, 2);
         b.Add(5, 0, 0, "card");
       },
       "PCI bus tree\n"
       "Bus 00h\n"
       "└─00:01.0 V bridge\n"
       "    primary 00h, secondary 05h, subordinate 02h, secondary bus outside its range\n"
       "    I/O none\n"
       "    memory none\n"
       "    prefetchable none\n"
       "Bus 05h\n"
       "└─05:00.0 V card\n"},
      {"a loop of bus numbers",
       [](TreeBench& b) {
         b.Add(0, 0, 0, "host");
         b.AddBridge(1, 0, 2, 2);
         b.AddBridge(2, 0, 1, 1);
       },
       "PCI bus tree\n"
       "Bus 00h\n"
       "└─00:00.0 V host\n"
       "Bus 01h, reached again through a loop of bridges\n"
       "└─01:00.0 V bridge\n"
       "  │ primary 01h, secondary 02h, subordinate 02h\n"
       "  │ I/O none\n"
       "  │ memory none\n"
       "  │ prefetchable none\n"
       "  └─Bus 02h\n"
       "    └─02:00.0 V bridge\n"
       "        primary 02h, secondary 01h, subordinate 01h, secondary bus 01h drawn elsewhere\n"
       "        I/O none\n"
       "        memory none\n"
       "        prefetchable none\n"},
      {"a bridge whose range holds its own bus",
       [](TreeBench& b) {
         b.AddBridge(0, 1, 0, 0);
         b.AddBridge(0, 2, 0, 3);
         b.Add(3, 0, 0, "card");
       },
       "PCI bus tree\n"
       "Bus 00h\n"
       "├─00:01.0 V bridge\n"
       "│   primary 00h, secondary 00h, subordinate 00h, range holds its own bus\n"
       "│   I/O none\n"
       "│   memory none\n"
       "│   prefetchable none\n"
       "└─00:02.0 V bridge\n"
       "  │ primary 00h, secondary 00h, subordinate 03h, range holds its own bus\n"
       "  │ I/O none\n"
       "  │ memory none\n"
       "  │ prefetchable none\n"
       "  └─Bus 03h\n"
       "    └─03:00.0 V card\n"},
  };
  for (const Case& c : cases) {
    TreeBench bench;
    c.build(bench);
    EXPECT_EQ(bench.Draw(), c.want) << c.name;
  }
}

TEST(BusTree, NestingTooDeepToDrawEndsTheBranchWithOneLine) {
  TreeBench bench;
  // 40 bridges in a chain: bus n holds the bridge to bus n + 1, so that
  // the deepest ones lie beyond the levels a line can hold.
  for (unsigned bus = 0; bus < 40; ++bus) bench.AddBridge(static_cast<uint8_t>(bus), 0, bus + 1, 40);
  const std::string drawing = bench.Draw();
  EXPECT_NE(drawing.find("buses behind it nested too deep to draw"), std::string::npos);
  EXPECT_NE(drawing.find("Bus 1Dh\n"), std::string::npos);
  EXPECT_NE(drawing.find("1D:00.0"), std::string::npos);
  EXPECT_EQ(drawing.find("Bus 1Eh"), std::string::npos);
}

TEST(BusTree, UnnamedFunctionsShowTheirIdentifiers) {
  TreeBench bench;
  DeviceRecord& r = bench.Add(0, 5, 2, "");
  r.vendorName.Clear();
  EXPECT_EQ(bench.Draw(), "PCI bus tree\nBus 00h\n└─00:05.2 vendor 8086h device 1234h\n");
}

// The tree's lines go through the pager after the listing's own: a line
// wider than the screen takes a further row.
TEST(BusTree, PagerCountsEveryScreenRow) {
  TreeBench bench;
  std::string longName(80, 'n');
  bench.Add(0, 0, 0, longName.c_str());
  bench.machine.console.keys.push_back('x');
  const std::string drawing = bench.Draw(19);
  // heading 20, bus 21, the function's two rows 22 and 23: the prompt.
  const std::string prompt = std::string("Weiter: Taste dr\x81") + "cken... " + std::string(25, '\b');
  EXPECT_EQ(drawing.substr(drawing.size() - prompt.size()), prompt);
  EXPECT_EQ(bench.lineCounter, 0);
}

TEST(BridgeWindows, RegistersGiveTheWindows) {
  struct Case {
    const char* name;
    uint8_t layout;
    std::vector<std::pair<uint8_t, uint32_t>> dwords;
    std::vector<std::string> want;
  } cases[] = {
      {"16-bit I/O, 32-bit memory, 64-bit prefetchable",
       kHeaderBridge,
       {{0x1C, 0x0000D050u}, {0x20, 0xFDD0FDC0u}, {0x24, 0xFEB1FEA1u}, {0x28, 0x00000000u}, {0x2C, 0x00000000u}},
       {"I/O 5000h-DFFFh", "memory FDC00000h-FDDFFFFFh", "prefetchable 00000000FEA00000h-00000000FEBFFFFFh"}},
      {"32-bit I/O with its upper halves, prefetchable above 4 GB",
       kHeaderBridge,
       {{0x1C, 0x00002121u}, {0x30, 0x00020001u}, {0x24, 0x00F10001u}, {0x28, 0x00000004u}, {0x2C, 0x00000004u}},
       {"I/O 00012000h-00022FFFh", "memory 00000000h-000FFFFFh", "prefetchable 0000000400000000h-0000000400FFFFFFh"}},
      {"closed windows: base above limit, the upper halves decide first",
       kHeaderBridge,
       {{0x1C, 0x000000F0u}, {0x20, 0x0000FFF0u}, {0x24, 0x00010001u}, {0x28, 0x00000002u}, {0x2C, 0x00000001u}},
       {"I/O none", "memory none", "prefetchable none"}},
      {"range types that do not match or are unknown",
       kHeaderBridge,
       {{0x1C, 0x00000102u}, {0x20, 0x00000001u}, {0x24, 0x00010000u}},
       {"I/O none (unknown range types 2h/1h)", "memory none (unknown range types 1h/0h)",
        "prefetchable none (unknown range types 0h/1h)"}},
      {"CardBus: memory windows, prefetchable by the bridge control, I/O 16 and 32 bits",
       kHeaderCardBus,
       {{0x1C, 0x10000000u},
        {0x20, 0x10FFF000u},
        {0x24, 0x20000000u},
        {0x28, 0x20000000u},
        {0x2C, 0x00031000u},
        {0x30, 0x000310FFu},
        {0x34, 0x00032001u},
        {0x38, 0x000320FFu},
        {0x3C, 0x02000000u}},
       {"memory 10000000h-10FFFFFFh", "prefetchable 20000000h-20000FFFh", "I/O 00001000h-000010FFh",
        "I/O 00032000h-000320FFh"}},
  };
  for (const Case& c : cases) {
    DeviceRecord record{};
    record.present = 1;
    record.configImage[kHeaderTypeOffset] = c.layout;
    for (const auto& [offset, value] : c.dwords) record.StoreDword(offset, value);
    const BridgeWindows windows = DecodeBridgeWindows(record);
    ASSERT_EQ(windows.count, c.want.size()) << c.name;
    for (unsigned i = 0; i < windows.count; ++i) {
      Line text;
      AppendWindowText(windows.windows[i], text);
      EXPECT_EQ(text.Data(), c.want[i]) << c.name << ", window " << i;
    }
  }
}

TEST(BridgeWindows, OtherLayoutsHaveNone) {
  DeviceRecord record{};
  record.present = 1;
  for (uint8_t layout : {0x00, 0x03, 0x7F}) {
    record.configImage[kHeaderTypeOffset] = layout;
    EXPECT_EQ(DecodeBridgeWindows(record).count, 0u) << int{layout};
  }
}

}  // namespace
}  // namespace ferro
