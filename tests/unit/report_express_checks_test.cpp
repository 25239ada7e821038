// The link checks of CAPS: each function's own facts as continuation
// lines, the judgements across a made-up link at both of its ends, and the
// summary after the listing, on configuration images built register by
// register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pci/pci_registers.h"
#include "report/caps_checks.h"
#include "report/caps_list.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;

// The registers of a PCI Express capability at 60h; what a case leaves
// out is zero.
struct Regs {
  uint16_t capabilities = 0x0002;  // v2 Endpoint
  uint32_t deviceCapabilities = 0;
  uint16_t deviceControl = 0;
  uint16_t deviceStatus = 0;
  uint32_t linkCapabilities = 0x00000011;  // 2.5 GT/s x1
  uint16_t linkControl = 0;
  uint16_t linkStatus = 0x0011;
  uint32_t slotCapabilities = 0;
  uint16_t slotStatus = 0;
  uint32_t linkCapabilities2 = 0;
  uint16_t linkControl2 = 0x0001;  // target 2.5 GT/s
  uint16_t linkStatus2 = 0;
  uint8_t secondaryBus = 0;  // a port's, at 19h (header type 1)
  int16_t readLimit = 0xFF;
};

constexpr uint8_t kAt = 0x60;

void Put(DeviceRecord& record, unsigned offset, uint32_t value, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) record.configImage[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void Fill(DeviceRecord& record, const Regs& r) {
  for (uint8_t& byte : record.configImage) byte = 0;
  Put(record, 0x00, 0x10D38086u, 4);
  record.configImage[0x06] = 0x10;  // status bit 4: a capability list
  record.configImage[kCapabilityPointerOffset] = kAt;
  const bool port = ((r.capabilities >> 4) & 0xF) == 0x4 || ((r.capabilities >> 4) & 0xF) == 0x6;
  if (port) {
    record.configImage[kHeaderTypeOffset] = 0x01;
    record.configImage[kSecondaryBusOffset] = r.secondaryBus;
  }
  record.configImage[kAt] = 0x10;
  Put(record, kAt + 0x02, r.capabilities, 2);
  Put(record, kAt + 0x04, r.deviceCapabilities, 4);
  Put(record, kAt + 0x08, r.deviceControl, 2);
  Put(record, kAt + 0x0A, r.deviceStatus, 2);
  Put(record, kAt + 0x0C, r.linkCapabilities, 4);
  Put(record, kAt + 0x10, r.linkControl, 2);
  Put(record, kAt + 0x12, r.linkStatus, 2);
  Put(record, kAt + 0x14, r.slotCapabilities, 4);
  Put(record, kAt + 0x1A, r.slotStatus, 2);
  Put(record, kAt + 0x2C, r.linkCapabilities2, 4);
  Put(record, kAt + 0x30, r.linkControl2, 2);
  Put(record, kAt + 0x32, r.linkStatus2, 2);
  record.readLimit = r.readLimit;
}

// A table of functions, each at bus:device.0.
struct LinkBench {
  LinkBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
  }
  uint16_t Add(uint8_t bus, uint8_t device, const Regs& regs, uint8_t function = 0) {
    DeviceRecord* r = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(r, nullptr);
    Fill(*r, regs);
    r->address = FunctionAddress{BusNumber{bus}, DeviceNumber{device}, FunctionNumber{function}};
    return static_cast<uint16_t>(program.table.lastSlot);
  }
  // The continuation lines of slot, each ended by a line feed.
  std::string Lines(uint16_t slot) {
    ExpressLink link;
    if (!ReadExpressLink(program.table, slot, link)) return "(no capability)";
    std::string lines;
    Line line;
    ExpressLines(link, line, ExpressLineSink{Collect, &lines});
    return lines;
  }
  uint16_t Findings(uint16_t slot) {
    ExpressLink link;
    EXPECT_TRUE(ReadExpressLink(program.table, slot, link));
    return ExpressFindings(link);
  }
  std::string Summary() {
    machine.system.standardOutput.clear();
    Pager pager(program, -1000);  // no page ends here
    PrintExpressSummary(program, pager);
    return machine.system.standardOutput;
  }
  static void Collect(void* context, const Line& line) {
    std::string& lines = *static_cast<std::string*>(context);
    lines.append(line.Data(), line.Length());
    lines += '\n';
  }
  FakeMachine machine;
  Program program;
};

std::string Facts(const Regs& regs) {
  LinkBench bench;
  return bench.Lines(bench.Add(5, 0, regs));
}

constexpr char kPlainPayload[] = "   payload 128 of 128 bytes, read request 128 bytes\n";
constexpr char kPlainAspm[] = "   ASPM enabled none, supported none\n";

TEST(ExpressChecks, FactsOfOneFunction) {
  const std::string plain = std::string(kPlainPayload) + kPlainAspm;
  struct Case {
    const char* name;
    Regs regs;
    std::string lines;
  } cases[] = {
      {"a function with nothing to say", Regs{}, plain},
      {"payload 256 of 512, read request 4096",
       [] {
         Regs r;
         r.deviceCapabilities = 0x00000002;
         r.deviceControl = 0x5020;
         return r;
       }(),
       "   payload 256 of 512 bytes, read request 4096 bytes\n" + std::string(kPlainAspm)},
      {"reserved size codes are shown as their numbers",
       [] {
         Regs r;
         r.deviceCapabilities = 0x00000007;
         r.deviceControl = 0x60C0;
         return r;
       }(),
       "   payload code 6 of code 7 bytes, read request code 6 bytes\n" + std::string(kPlainAspm)},
      {"every error bit, in order",
       [] {
         Regs r;
         r.deviceStatus = 0x003F;  // bits 4 and 5 are no errors
         return r;
       }(),
       std::string(kPlainPayload) + "   errors detected: correctable, non-fatal, fatal, unsupported request\n" +
           kPlainAspm},
      {"one error bit",
       [] {
         Regs r;
         r.deviceStatus = 0x0004;
         return r;
       }(),
       std::string(kPlainPayload) + "   errors detected: fatal\n" + kPlainAspm},
      {"ASPM L1 enabled of L0s and L1",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000C11;
         r.linkControl = 0x0002;
         return r;
       }(),
       std::string(kPlainPayload) + "   ASPM enabled L1, supported L0s L1\n"},
      {"ASPM L0s L1 enabled of L0s",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000411;
         r.linkControl = 0x0003;
         return r;
       }(),
       std::string(kPlainPayload) + "   ASPM enabled L0s L1, supported L0s\n"},
      {"a root port's slot 5 with a card and a latched power fault",
       [] {
         Regs r;
         r.capabilities = 0x0142;
         r.slotCapabilities = 5u << 19;
         r.slotStatus = 0x0042;
         r.linkStatus = 0x2011;
         return r;
       }(),
       plain + "   slot 5: card present, power fault\n"},
      {"an empty slot of a downstream port",
       [] {
         Regs r;
         r.capabilities = 0x0162;
         r.slotCapabilities = 0xFFF80000u;
         return r;
       }(),
       plain + "   slot 8191: empty\n"},
      {"a port without a slot, and an endpoint whose bit 8 means nothing",
       [] {
         Regs r;
         r.capabilities = 0x0102;
         r.slotStatus = 0x0040;
         return r;
       }(),
       plain},
      {"the target below what the function can do",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000013;
         r.linkCapabilities2 = 0x0000000E;
         r.linkControl2 = 0x0001;
         return r;
       }(),
       plain + "   target 2.5 GT/s\n"},
      {"a target at what the function can do, or above it, says nothing",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000012;
         r.linkControl2 = 0x0003;
         return r;
       }(),
       plain},
      {"a reserved target is shown as its number",
       [] {
         Regs r;
         r.linkControl2 = 0x0007;
         return r;
       }(),
       plain + "   target code 7\n"},
      {"a target hardwired to 0 is 2.5 GT/s",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000012;
         r.linkControl2 = 0x0000;
         return r;
       }(),
       plain + "   target 2.5 GT/s\n"},
      {"and says nothing on a link of 2.5 GT/s",
       [] {
         Regs r;
         r.linkControl2 = 0x0000;
         return r;
       }(),
       plain},
      {"equalization incomplete at 8 GT/s",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000013;
         r.linkStatus = 0x0013;
         r.linkControl2 = 0x0003;
         r.linkStatus2 = 0x001C;  // phases 1-3 but not complete
         return r;
       }(),
       plain + "   equalization incomplete\n"},
      {"equalization complete at 16 GT/s",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000014;
         r.linkStatus = 0x0014;
         r.linkControl2 = 0x0004;
         r.linkStatus2 = 0x0002;
         return r;
       }(),
       plain},
      {"below 8 GT/s equalization is no step of training",
       [] {
         Regs r;
         r.linkCapabilities = 0x00000012;
         r.linkStatus = 0x0012;
         r.linkControl2 = 0x0002;
         return r;
       }(),
       plain},
      {"a link that changed by itself and is training",
       [] {
         Regs r;
         r.capabilities = 0x0042;
         r.linkStatus = 0x8811;
         return r;
       }(),
       plain + "   link changed by itself\n   link training\n"},
      {"a slot with a card whose link is down",
       [] {
         Regs r;
         r.capabilities = 0x0142;
         r.linkCapabilities = 0x00100011;  // reports the data link layer's state
         r.linkStatus = 0x0011;
         r.slotStatus = 0x0040;
         return r;
       }(),
       plain + "   slot 0: card present\n   link down, card present\n"},
      {"a port that cannot report the link's state is not said to be down",
       [] {
         Regs r;
         r.capabilities = 0x0142;
         r.slotStatus = 0x0040;
         return r;
       }(),
       plain + "   slot 0: card present\n"},
      {"a version 1 capability has no second link registers",
       [] {
         Regs r;
         r.capabilities = 0x0001;
         r.linkControl2 = 0x0000;
         return r;
       }(),
       plain},
      {"an integrated endpoint has no link lines",
       [] {
         Regs r;
         r.capabilities = 0x0092;
         r.linkControl = 0x0003;
         return r;
       }(),
       kPlainPayload},
      {"device registers beyond the read limit",
       [] {
         Regs r;
         r.readLimit = 0x67;
         return r;
       }(),
       "   payload (beyond read limit)\n"},
      {"the link beyond the read limit: the capability's line says so",
       [] {
         Regs r;
         r.readLimit = 0x6F;
         return r;
       }(),
       kPlainPayload},
      {"the slot beyond the read limit",
       [] {
         Regs r;
         r.capabilities = 0x0142;
         r.readLimit = 0x77;
         return r;
       }(),
       plain + "   slot (beyond read limit)\n   target (beyond read limit)\n"},
      {"the second link registers beyond the read limit",
       [] {
         Regs r;
         r.readLimit = 0x8F;
         return r;
       }(),
       plain + "   target (beyond read limit)\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Facts(c.regs), c.lines) << c.name;
}

// A root port at 00:1C.0 with secondary bus 1 and a card at 01:00.0: the
// lines at each end and the findings at the card.
struct LinkCase {
  const char* name;
  Regs port;
  Regs card;
  std::string portLines;
  std::string cardLines;
  uint16_t findings;
};

Regs PortRegs() {
  Regs r;
  r.capabilities = 0x0042;
  r.secondaryBus = 0x01;
  return r;
}

TEST(ExpressChecks, JudgementsAcrossMadeUpLinks) {
  const std::string plain = std::string(kPlainPayload) + kPlainAspm;
  LinkCase cases[] = {
      {"a sound link", PortRegs(), Regs{}, plain, plain, 0},
      {"the card's payload above its port's",
       [] {
         Regs r = PortRegs();
         r.deviceCapabilities = 0x00000001;
         return r;
       }(),
       [] {
         Regs r;
         r.deviceCapabilities = 0x00000002;
         r.deviceControl = 0x0020;
         return r;
       }(),
       "   payload 128 of 256 bytes, read request 128 bytes\n" + std::string(kPlainAspm) +
           "   ! payload 128 below 256 bytes of card 01:00.0\n",
       "   payload 256 of 512 bytes, read request 128 bytes\n" + std::string(kPlainAspm) +
           "   ! payload 256 above 128 bytes of port 00:1C.0\n",
       kFindingPayloadAbove},
      {"both ends below what both can do",
       [] {
         Regs r = PortRegs();
         r.deviceCapabilities = 0x00000002;
         return r;
       }(),
       [] {
         Regs r;
         r.deviceCapabilities = 0x00000001;
         return r;
       }(),
       "   payload 128 of 512 bytes, read request 128 bytes\n" + std::string(kPlainAspm) +
           "   ! payload 128, 128 bytes at 01:00.0, below 256 both can do\n",
       "   payload 128 of 256 bytes, read request 128 bytes\n" + std::string(kPlainAspm) +
           "   ! payload 128, 128 bytes at 00:1C.0, below 256 both can do\n",
       kFindingPayloadBelow},
      {"one end at what both can do is no finding",
       [] {
         Regs r = PortRegs();
         r.deviceCapabilities = 0x00000001;
         r.deviceControl = 0x0020;
         return r;
       }(),
       [] {
         Regs r;
         r.deviceCapabilities = 0x00000001;
         return r;
       }(),
       "   payload 256 of 256 bytes, read request 128 bytes\n" + std::string(kPlainAspm),
       "   payload 128 of 256 bytes, read request 128 bytes\n" + std::string(kPlainAspm), 0},
      {"ASPM at the card only",
       [] {
         Regs r = PortRegs();
         r.linkCapabilities = 0x00000C11;
         return r;
       }(),
       [] {
         Regs r;
         r.linkCapabilities = 0x00000C11;
         r.linkControl = 0x0002;
         return r;
       }(),
       std::string(kPlainPayload) + "   ASPM enabled none, supported L0s L1\n   ! ASPM none here, L1 at 01:00.0\n",
       std::string(kPlainPayload) + "   ASPM enabled L1, supported L0s L1\n   ! ASPM L1 here, none at 00:1C.0\n",
       kFindingAspmOneEnd},
      {"different ASPM states at both ends are no finding",
       [] {
         Regs r = PortRegs();
         r.linkControl = 0x0001;
         return r;
       }(),
       [] {
         Regs r;
         r.linkControl = 0x0003;
         return r;
       }(),
       std::string(kPlainPayload) + "   ASPM enabled L0s, supported none\n",
       std::string(kPlainPayload) + "   ASPM enabled L0s L1, supported none\n", 0},
      {"common clock at the port only",
       [] {
         Regs r = PortRegs();
         r.linkControl = 0x0040;
         return r;
       }(),
       Regs{}, plain + "   ! common clock here, not at 01:00.0\n",
       plain + "   ! common clock not here, set at 00:1C.0\n", kFindingClockOneEnd},
      {"the port's target speed below what both can do",
       [] {
         Regs r = PortRegs();
         r.linkCapabilities = 0x00000043;
         r.linkCapabilities2 = 0x0000000E;
         r.linkControl2 = 0x0001;
         return r;
       }(),
       [] {
         Regs r;
         r.linkCapabilities = 0x00000043;
         r.linkStatus = 0x0041;
         r.linkControl2 = 0x0003;
         return r;
       }(),
       plain + "   target 2.5 GT/s\n   ! target 2.5 GT/s below 8 GT/s both can do with 01:00.0\n",
       plain + "   ! target 2.5 GT/s at 00:1C.0 below 8 GT/s both can do\n", kFindingBelowBoth | kFindingTargetBelow},
      {"a target below the port's own speed but not below the card's",
       [] {
         Regs r = PortRegs();
         r.linkCapabilities = 0x00000013;
         r.linkControl2 = 0x0002;
         return r;
       }(),
       [] {
         Regs r;
         r.linkCapabilities = 0x00000012;
         r.linkStatus = 0x0012;
         r.linkControl2 = 0x0002;
         return r;
       }(),
       plain + "   target 5 GT/s\n", plain, 0},
      {"errors at the card, a slot with a card and the link down at the port",
       [] {
         Regs r = PortRegs();
         r.capabilities = 0x0142;
         r.slotCapabilities = 3u << 19;
         r.slotStatus = 0x0040;
         r.linkCapabilities = 0x00100011;
         return r;
       }(),
       [] {
         Regs r;
         r.deviceStatus = 0x0009;
         return r;
       }(),
       plain + "   slot 3: card present\n   link down, card present\n",
       std::string(kPlainPayload) + "   errors detected: correctable, unsupported request\n" + kPlainAspm,
       kFindingErrors},
  };
  for (const LinkCase& c : cases) {
    LinkBench bench;
    const uint16_t port = bench.Add(0, 0x1C, c.port);
    const uint16_t card = bench.Add(1, 0, c.card);
    EXPECT_EQ(bench.Lines(port), c.portLines) << c.name;
    EXPECT_EQ(bench.Lines(card), c.cardLines) << c.name;
    EXPECT_EQ(bench.Findings(card), c.findings) << c.name;
    // The link's judgements count at the card alone.
    EXPECT_EQ(bench.Findings(port) & ~(kFindingDownWithCard | kFindingPowerFault | kFindingErrors), 0) << c.name;
  }
}

TEST(ExpressChecks, NoJudgementWithoutTheOtherEnd) {
  Regs aspmCard;
  aspmCard.linkControl = 0x0002;
  aspmCard.deviceControl = 0x0020;
  aspmCard.deviceCapabilities = 0x00000001;
  Regs lonePort = PortRegs();
  lonePort.secondaryBus = 0x07;  // nothing on bus 7
  lonePort.linkControl = 0x0040;
  LinkBench bench;
  const uint16_t port = bench.Add(0, 0x1C, lonePort);
  const uint16_t card = bench.Add(1, 0, aspmCard);  // no port leads to bus 1
  EXPECT_EQ(bench.Lines(port), std::string(kPlainPayload) + kPlainAspm);
  EXPECT_EQ(bench.Lines(card),
            "   payload 256 of 256 bytes, read request 128 bytes\n"
            "   ASPM enabled L1, supported none\n");
  EXPECT_EQ(bench.Findings(card), 0);
}

// Of a card behind a port only function 0 holds the target speed: the
// same register of function 1 is reserved and says nothing, at the card
// or across the link.
TEST(ExpressChecks, OnlyFunctionZeroOfACardHoldsTheTarget) {
  Regs port = PortRegs();
  port.linkCapabilities = 0x00000043;
  port.linkControl2 = 0x0003;
  Regs card;
  card.linkCapabilities = 0x00000043;
  card.linkStatus = 0x0043;
  card.linkControl2 = 0x0001;  // 2.5 GT/s of 8 GT/s
  card.linkStatus2 = 0x0002;   // equalized
  LinkBench bench;
  bench.Add(0, 0x1C, port);
  const uint16_t first = bench.Add(1, 0, card);
  const uint16_t second = bench.Add(1, 0, card, 1);
  const std::string plain = std::string(kPlainPayload) + kPlainAspm;
  EXPECT_EQ(bench.Lines(first),
            plain + "   target 2.5 GT/s\n   ! target 2.5 GT/s below 8 GT/s both can do with 00:1C.0\n");
  EXPECT_EQ(bench.Lines(second), plain);
  EXPECT_EQ(bench.Findings(first), kFindingTargetBelow);
  EXPECT_EQ(bench.Findings(second), 0);
}

TEST(ExpressChecks, SummaryCountsEachKindWithTheFirstAddresses) {
  LinkBench bench;
  EXPECT_EQ(bench.Summary(), "No PCI Express findings\r\n");
  // Four cards with errors, three of them behind ports with ASPM where the
  // card has none, and a slot whose link is down.
  for (uint8_t bus = 1; bus <= 4; ++bus) {
    Regs port = PortRegs();
    port.secondaryBus = bus;
    port.linkControl = bus <= 3 ? 0x0001 : 0x0000;
    bench.Add(0, static_cast<uint8_t>(0x1B + bus), port);
    Regs card;
    card.deviceStatus = 0x0001;
    bench.Add(bus, 0, card);
  }
  Regs downPort = PortRegs();
  downPort.capabilities = 0x0142;
  downPort.secondaryBus = 9;
  downPort.linkCapabilities = 0x00100011;
  downPort.slotStatus = 0x0042;
  bench.Add(0, 0x10, downPort);
  EXPECT_EQ(bench.Summary(),
            "PCI Express findings:\r\n"
            "  ASPM at one end: 3 (01:00.0, 02:00.0, 03:00.0)\r\n"
            "  errors detected: 4 (01:00.0, 02:00.0, 03:00.0, ...)\r\n"
            "  power fault: 1 (00:10.0)\r\n"
            "  link down, card present: 1 (00:10.0)\r\n");
}

}  // namespace
}  // namespace ferro
