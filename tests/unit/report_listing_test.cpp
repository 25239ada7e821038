#include <gtest/gtest.h>

#include <string>

#include "pci/pci_registers.h"
#include "report/listing.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::KeysExhausted;

const std::string kPrompt =
    "Weiter: Taste dr\x81"
    "cken... ";
const std::string kPromptErased = kPrompt + std::string(25, '\b');

// A table filled by hand, as the scan and the vendor list would leave it.
struct ListingBench {
  ListingBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {}

  DeviceRecord& Add(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId = 0x8086,
                    uint16_t deviceId = 0x1234) {
    DeviceRecord* added = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(added, nullptr);
    DeviceRecord& r = *added;
    r.address = testing::Address(bus, device, function);
    r.StoreDword(0, static_cast<uint32_t>(vendorId) | (static_cast<uint32_t>(deviceId) << 16));
    return r;
  }
  void AddSpare() { EXPECT_NE(testing::AppendRecord(program.table, machine.heap, false), nullptr); }
  void Redirect() {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
  }
  std::string List() {
    Pager pager(program, kLinesBeforeListing);
    ListDevices(program, pager);
    return program.outputRedirected ? machine.system.standardOutput : machine.console.screen;
  }

  FakeMachine machine;
  Program program;
};

std::string Name(unsigned length) {
  std::string name;
  for (unsigned i = 0; i < length; ++i) name += static_cast<char>('a' + i % 26);
  return name;
}

TEST(ListDevices, VendorAndDeviceFieldsFillTheirColumns) {
  struct Case {
    unsigned vendorLength;  // 0: unnamed
    unsigned deviceLength;
    std::string vendorField;
    std::string deviceField;
  } cases[] = {
      {0, 0, "10B7h -- unknown vendor" + std::string(18, ' '), "5950h -- unknown device,"},
      {1, 1, Name(1) + std::string(51, ' '), Name(1) + "," + std::string(50, ' ')},
      {51, 50, Name(51) + " ", Name(50) + ", "},
      {52, 51, Name(52), Name(51) + ","},
      {70, 70, Name(70), Name(70) + ","},
  };
  for (const Case& c : cases) {
    ListingBench bench;
    bench.Redirect();
    DeviceRecord& r = bench.Add(0, 0x1F, 7, 0x10B7, 0x5950);
    r.vendorName.Assign(Name(c.vendorLength).c_str());
    r.deviceName.Assign(Name(c.deviceLength).c_str());
    r.configImage[kRevisionIdOffset] = 0xA1;
    const std::string want =
        "Bus Nr. 00h\r\n1F 7 Vendor=" + c.vendorField + " No PCI-INT\r\n     Device=" + c.deviceField + " Rev=A1h\r\n";
    EXPECT_EQ(bench.List(), want) << "vendor " << c.vendorLength << ", device " << c.deviceLength;
  }
}

TEST(ListDevices, InterruptForms) {
  const std::string routingError = "<B>    IRQ routing Error, check setup\r\n</B>";
  struct Case {
    uint8_t pin;
    uint8_t line;
    std::string text;  // the end of line 1 and what follows it
  } cases[] = {
      {0, 11, " No PCI-INT\r\n"},       {1, 0, " INT A=IRQ 0\r\n" + routingError},
      {1, 11, " INT A=IRQ 11\r\n"},     {2, 255, " INT B=255, NC\r\n"},
      {3, 16, " INT C=16, NC\r\n"},     {4, 15, " INT D=IRQ 15\r\n"},
      {5, 0, " IP=05h IL=00h\r\n"},     {7, 11, " IP=07h IL=0Bh\r\n"},
      {255, 255, " IP=FFh IL=FFh\r\n"},
  };
  for (const Case& c : cases) {
    ListingBench bench;
    DeviceRecord& r = bench.Add(0, 2, 0);
    r.configImage[kInterruptPinOffset] = c.pin;
    r.configImage[kInterruptLineOffset] = c.line;
    const std::string want = "<B>Bus Nr. 00h\r\n</B>02 0 Vendor=8086h -- unknown vendor" + std::string(18, ' ') +
                             c.text + "     Device=1234h -- unknown device, Rev=00h\r\n";
    EXPECT_EQ(bench.List(), want) << "pin " << int(c.pin) << ", line " << int(c.line);
  }
}

TEST(ListDevices, HeadingsFollowRisingBusNumbersInSlotOrder) {
  ListingBench bench;
  bench.Redirect();
  bench.Add(0, 0, 0);
  bench.Add(2, 1, 0);
  bench.Add(1, 4, 0);  // lower than the last heading: listed under bus 02h
  bench.Add(2, 5, 0);
  bench.AddSpare();  // holds no function: passed over
  bench.Add(3, 1, 0);
  const std::string out = bench.List();
  std::string lineOnes;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find("\r\n", at);
    const std::string line = out.substr(at, end - at);
    if (line.rfind("Bus", 0) == 0) lineOnes += line + "|";
    if (line.find("Vendor=") != std::string::npos) lineOnes += line.substr(0, 4) + "|";
    at = end + 2;
  }
  EXPECT_EQ(lineOnes, "Bus Nr. 00h|00 0|Bus Nr. 02h|01 0|04 0|05 0|Bus Nr. 03h|01 0|");
}

TEST(ListDevices, NoFunctionPrintsNothing) {
  ListingBench bench;
  bench.AddSpare();
  EXPECT_EQ(bench.List(), "");
}

// Lines of the listing between prompts, counted as the pager counts them.
std::vector<int> CountedLinesBetweenPrompts(const std::string& out) {
  std::vector<int> runs;
  int lines = 0;
  for (size_t at = 0; at < out.size();) {
    if (out.compare(at, kPromptErased.size(), kPromptErased) == 0) {
      runs.push_back(lines);
      lines = 0;
      at += kPromptErased.size();
      continue;
    }
    const size_t end = out.find("\r\n", at);
    if (end == std::string::npos) break;
    // Detail lines, two blanks and a name, are not counted.
    const bool detail = out.compare(at, 2, "  ") == 0 && out[at + 2] != ' ';
    if (!detail) ++lines;
    at = end + 2;
  }
  runs.push_back(lines);
  return runs;
}

TEST(ListDevices, PromptAfterTheNineteenthLineThenEveryTwentyThird) {
  for (bool detail : {false, true}) {
    ListingBench bench;
    bench.Redirect();
    bench.program.settings.detailMode = detail;
    for (uint8_t d = 0; d < 32; ++d) bench.Add(0, d, 0);
    for (uint8_t d = 1; d <= 10; ++d) bench.Add(1, d, 0);
    // Typed ahead: two codes go at each prompt while two remain.
    bench.machine.console.Type("abcde");
    const std::string out = bench.List();
    // 2 headings + 84 function lines: prompts after 19, 19 + 23, 19 + 46 lines.
    EXPECT_EQ(CountedLinesBetweenPrompts(out), (std::vector<int>{19, 23, 23, 21})) << "detail " << detail;
    EXPECT_EQ(out.find("  Class Code=") != std::string::npos, detail);
    EXPECT_TRUE(bench.machine.console.keys.empty());
  }
}

TEST(ListDevices, PromptWaitsForOneKeyAndTakesBothCodesOfAnExtendedKey) {
  ListingBench bench;
  for (uint8_t d = 0; d < 21; ++d) bench.Add(0, d, 0);         // 43 counted lines: two prompts
  bench.machine.console.Type(std::string("\0\x3B", 2) + "x");  // F1, then x
  bench.List();
  EXPECT_TRUE(bench.machine.console.keys.empty());

  ListingBench tooFew;
  for (uint8_t d = 0; d < 21; ++d) tooFew.Add(0, d, 0);
  tooFew.machine.console.Type(std::string("\0\x3B", 2));  // F1 satisfies the first prompt only
  EXPECT_THROW(tooFew.List(), KeysExhausted);
}

TEST(ListDevices, PromptAfterAHeadingOrRoutingErrorIsBold) {
  // Bus 00h: 20 functions, so the heading of bus 01h is the 42nd counted
  // line; on bus 01h two functions without a routed line make the second
  // routing error line the 65th.
  ListingBench bench;
  for (uint8_t d = 0; d < 20; ++d) bench.Add(0, d, 0);
  for (uint8_t d = 1; d <= 12; ++d) bench.Add(1, d, 0);
  bench.program.table.slots[20]->configImage[kInterruptPinOffset] = 1;
  bench.program.table.slots[30]->configImage[kInterruptPinOffset] = 1;
  bench.machine.console.Type("abcde");
  const std::string out = bench.List();
  EXPECT_NE(out.find("<B>Bus Nr. 01h\r\n" + kPromptErased + "</B>"), std::string::npos);
  EXPECT_NE(out.find("<B>    IRQ routing Error, check setup\r\n" + kPromptErased + "</B>"), std::string::npos);
  EXPECT_EQ(CountedLinesBetweenPrompts(out), (std::vector<int>{19, 23, 23, 3}));
}

TEST(ListDevices, RedirectedPromptGoesToTheOutputAndStillWaitsForAKey) {
  ListingBench bench;
  bench.Redirect();
  for (uint8_t d = 0; d < 9; ++d) bench.Add(0, d, 0);  // exactly 19 counted lines
  EXPECT_THROW(bench.List(), KeysExhausted);
  EXPECT_EQ(bench.machine.console.screen, "<B></B>");
  EXPECT_TRUE(bench.machine.system.standardOutput.ends_with("Rev=00h\r\n" + kPrompt));
}

TEST(Pager, CountsToAFullPageThenStartsAgain) {
  ListingBench bench;
  Pager pager(bench.program, 4);
  for (int i = 0; i < 18; ++i) pager.CountLine();
  EXPECT_EQ(pager.Lines(), 22);
  EXPECT_EQ(bench.machine.console.screen, "");
  bench.machine.console.Type("q");
  pager.CountLine();
  EXPECT_EQ(pager.Lines(), 0);
  EXPECT_EQ(bench.machine.console.screen, kPromptErased);
}

}  // namespace
}  // namespace ferro
