/*
 * Checks the text that ClassText and PrintDetails build from a function's configuration bytes, and
 * the sums from SumConfigBytes. A case writes raw register bytes into the single record of a
 * DetailBench, calls Decode, and compares the captured standard output with the whole expected
 * text, line ends included, so a surplus line fails as surely as a missing one. Class supplies the
 * first line of nearly all expected texts; the other lines depend on the command register, the
 * header type and the registers themselves. PrintDetails table rows get a fresh bench, so no bytes
 * carry over.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "pci/pci_registers.h"
#include "report/details.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::KeysExhausted;

// One present function in slot 0 whose ConfigImage a case sets byte by byte.
struct DetailBench {
  DetailBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    EXPECT_NE(testing::AppendRecord(program.table, machine.heap), nullptr);
    // A host bridge unless a case says otherwise.
    record().configImage[kBaseClassOffset] = 0x06;
  }
  // The cases pass index 0 to PrintDetails and SumConfigBytes, so the record edited here has to be
  // the one in slot 0.
  DeviceRecord& record() { return *program.table.slots[0]; }
  // Bytes go to consecutive offsets, lowest first, so a 32-bit register is given in little-endian
  // order: {0x00, 0x00, 0x0C, 0x00} is 000C0000h. A list must end at offset FFh at the latest,
  // since the 8-bit offset then wraps to 0.
  void Set(uint8_t offset, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) record().configImage[offset++] = b;
  }
  // Low byte first: 0x0280 is stored as 80h, then 02h.
  void Command(uint16_t value) { Set(kCommandOffset, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}); }
  // Setting outputRedirected keeps PrintDetails from waiting for Enter. Without it the call would
  // run out of keys, as none are typed here, and throw KeysExhausted.
  std::string Decode() {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
    PrintDetails(program, 0);
    return machine.system.standardOutput;
  }

  // Must be declared before program, which is constructed from machine.platform; members are
  // initialized in declaration order.
  FakeMachine machine;
  Program program;
};

// Matches the base class 06h that the bench constructor sets, with sub-class and interface left at
// 0. A case that changes one of these three bytes can't use it.
const std::string kHostBridgeClass = "  Class Code=06h, Host bridge, PIF=00h  Command Register=";

// The command is passed as four hex digits without the h, which is added here with the line end.
std::string Class(const char* command) { return kHostBridgeClass + command + "h\r\n"; }

// Under base class 00h, sub-class 00h gives the non-VGA text and the other two values tried give
// the VGA text. In classes 01h, 03h and 06h an unlisted sub-class is shown as its number. Classes
// 07h, 0Ch and FEh are shown as reserved, and their text ends in a space without a comma, unlike
// the other rows.
TEST(ClassText, NamesEveryClassAndSubClass) {
  struct Case {
    uint8_t base;
    uint8_t sub;
    std::string text;
  } cases[] = {
      {0x00, 0x00, "00h,  Non VGA Device, old type, "},
      {0x00, 0x01, "00h, VGA Device, old type, "},
      {0x00, 0x80, "00h, VGA Device, old type, "},
      {0x01, 0x00, "01h, SCSI bus controller, "},
      {0x01, 0x01, "01h, IDE controller, "},
      {0x01, 0x02, "01h, Floppy disk controller, "},
      {0x01, 0x03, "01h, IPI bus controller, "},
      {0x01, 0x80, "01h, Other mass storage controller, "},
      {0x01, 0x04, "01h, Sub-Class=04h, "},
      {0x02, 0x00, "02h, Ethernet controller, "},
      {0x02, 0x01, "02h, Token Ring controller, "},
      {0x02, 0x02, "02h, FDDI controller, "},
      {0x02, 0x80, "02h, Other network controller, "},
      {0x03, 0x00, "03h, VGA compatible controller, "},
      {0x03, 0x01, "03h, XGA controller, "},
      {0x03, 0x80, "03h, Other display controller, "},
      {0x03, 0x02, "03h, Sub-Class=02h, "},
      {0x04, 0x00, "04h, Video device, "},
      {0x04, 0x01, "04h, Audio device, "},
      {0x04, 0x80, "04h, Other multimedia device, "},
      {0x05, 0x00, "05h, RAM controller, "},
      {0x05, 0x01, "05h, FLASH RAM controller, "},
      {0x05, 0x80, "05h, Other memory controller, "},
      {0x06, 0x00, "06h, Host bridge, "},
      {0x06, 0x01, "06h, ISA bridge, "},
      {0x06, 0x02, "06h, EISA bridge, "},
      {0x06, 0x03, "06h, MCA bridge, "},
      {0x06, 0x04, "06h, PCI-to-PCI bridge, "},
      {0x06, 0x05, "06h, PCMCIA bridge, "},
      {0x06, 0x80, "06h, Other bridge device, "},
      {0x06, 0x07, "06h, Sub-Class=07h, "},
      {0x07, 0x00, "07h, Reserved, Sub-Class=00h "},
      {0x0C, 0x03, "0Ch, Reserved, Sub-Class=03h "},
      {0xFE, 0x80, "FEh, Reserved, Sub-Class=80h "},
      {0xFF, 0x00, "FFh, Sub-Class=00h, "},
      {0xFF, 0xAB, "FFh, Sub-Class=ABh, "},
  };
  for (const Case& c : cases) {
    Text text;
    ClassText(c.base, c.sub, text);
    EXPECT_EQ(std::string(text.Data(), text.Length()), c.text) << std::hex << int(c.base) << "/" << int(c.sub);
  }
}

// The interface byte is printed as plain hex, and the sub-class selects the name: 01h/01h gives
// the IDE text.
TEST(PrintDetails, ClassLineCarriesInterfaceAndCommandRegister) {
  DetailBench bench;
  bench.Set(kProgIfOffset, {0x8A});
  bench.Set(kSubClassOffset, {0x01});
  bench.Set(kBaseClassOffset, {0x01});
  bench.Command(0x0280);  // no space or master bit: the class line alone
  EXPECT_EQ(bench.Decode(), "  Class Code=01h, IDE controller, PIF=8Ah  Command Register=0280h\r\n");
}

// Memory and I/O registers and the cache line size are all filled in, yet stay unprinted because
// command bits 0 to 2 are clear. The expansion ROM line does not depend on the command register:
// 000C0001h has bit 0 set, so it is reported as enabled at 000C0000h.
TEST(PrintDetails, CommandZeroLeavesOnlyClassAndRomLines) {
  DetailBench bench;
  bench.Set(0x10, {0x00, 0x00, 0x00, 0xE0});  // memory
  bench.Set(0x14, {0x01, 0xE4, 0x00, 0x00});  // I/O
  bench.Set(kCacheLineSizeOffset, {0x08, 0x20});
  bench.Set(kExpansionRomOffset, {0x01, 0x00, 0x0C, 0x00});
  EXPECT_EQ(bench.Decode(), Class("0000") + "  Expansion ROM Base Address =000C0000h, enabled.\r\n");
}

// Bit 0 of a register chooses I/O or memory, and the line appears if command bit 0 or bit 1
// respectively is set. For memory, bits 1 and 2 give the location and bit 3 prefetchable; the low
// four bits are masked off the address, so FE00100Eh prints FE001000h. For I/O the low two bits
// go, so E403h prints E400h. A memory register is skipped if the whole register is zero, not just
// its address: 00000008h still gets a line.
TEST(PrintDetails, BaseAddressRegisters) {
  struct Case {
    const char* name;
    uint16_t command;
    uint8_t bar[4];
    std::string line;  // empty: no line
  } cases[] = {
      {"memory, 32 bit",
       0x0002,
       {0x00, 0x00, 0x00, 0xE0},
       "  Memory Base Adr. 0=E0000000h not prefetchable, locate in 32 bit space."},
      {"memory, type bits masked",
       0x0002,
       {0x0E, 0x10, 0x00, 0xFE},
       "  Memory Base Adr. 0=FE001000h prefetchable, reserved."},
      {"memory below 1 Meg",
       0x0003,
       {0x02, 0x00, 0x0D, 0x00},
       "  Memory Base Adr. 0=000D0000h not prefetchable, locate below 1 Meg."},
      {"memory at 0, prefetchable",
       0x0002,
       {0x08, 0x00, 0x00, 0x00},
       "  Memory Base Adr. 0=00000000h prefetchable, locate in 32 bit space."},
      {"memory all zero", 0x0007, {0x00, 0x00, 0x00, 0x00}, ""},
      {"memory, space disabled", 0x0005, {0x00, 0x00, 0x00, 0xE0}, ""},
      {"I/O", 0x0001, {0x03, 0xE4, 0x00, 0x00}, "  I/O Base Adress  0=0000E400h"},
      {"I/O at address 0", 0x0001, {0x01, 0x00, 0x00, 0x00}, "  I/O Base Adress  0=00000000h"},
      {"I/O, space disabled", 0x0002, {0x01, 0xE4, 0x00, 0x00}, ""},
  };
  for (const Case& c : cases) {
    DetailBench bench;
    bench.Command(c.command);
    bench.Set(0x10, {c.bar[0], c.bar[1], c.bar[2], c.bar[3]});
    const std::string command = HexWord(c.command).c_str();
    std::string want = Class(command.c_str());
    if (!c.line.empty()) want += c.line + "\r\n";
    // Two of the rows also set command bit 2, which adds the bus master lines after any base
    // address line.
    if ((c.command & 0x4) != 0) {
      // \xE6 is the micro sign in code page 437. The escape ends before the s, which is no hex
      // digit.
      want +=
          "  PCI Master, System Cache Line Size=00h DWords, Device dont care.\r\n"
          "  Latency Timer=0 PCI bus clocks, MIN_GNT= 0.00 \xE6s, MAX_LAT= 0.00 \xE6s.\r\n";
    }
    EXPECT_EQ(bench.Decode(), want) << c.name;
  }
}

TEST(PrintDetails, EveryRegisterIndexIsDecoded) {
  DetailBench bench;
  bench.Command(0x0003);
  for (uint8_t i = 0; i < 6; ++i) {
    // Even registers become memory and odd ones I/O, each with its own address, so a skipped or
    // repeated index shows. Register 3 at 1Ch gets 01 40 00 00 and prints I/O address 00004000h.
    bench.Set(static_cast<uint8_t>(0x10 + 4 * i),
              {static_cast<uint8_t>(i % 2), static_cast<uint8_t>(0x10 * (i + 1)), 0x00, 0x00});
  }
  EXPECT_EQ(bench.Decode(), Class("0003") +
                                "  Memory Base Adr. 0=00001000h not prefetchable, locate in 32 bit space.\r\n"
                                "  I/O Base Adress  1=00002000h\r\n"
                                "  Memory Base Adr. 2=00003000h not prefetchable, locate in 32 bit space.\r\n"
                                "  I/O Base Adress  3=00004000h\r\n"
                                "  Memory Base Adr. 4=00005000h not prefetchable, locate in 32 bit space.\r\n"
                                "  I/O Base Adress  5=00006000h\r\n");
}

// Type bits 10b (low byte 04h or 0Ch) make a register the lower half of a 64-bit address. With
// F000000Ch below and 00000001h above, the flags are masked and 00000001F0000000h is printed. The
// third row leaves memory space disabled but I/O enabled: the upper half has bit 0 set, and the
// empty text requires that it is skipped even when its lower half prints nothing.
TEST(PrintDetails, SixtyFourBitRegisterTakesTheNextAsItsUpperHalf) {
  struct Case {
    const char* name;
    uint16_t command;
    uint8_t index;  // of the 64-bit register
    uint8_t low[4];
    uint8_t high[4];
    std::string lines;
  } cases[] = {
      {"both halves",
       0x0002,
       0,
       {0x0C, 0x00, 0x00, 0xF0},
       {0x01, 0x00, 0x00, 0x00},
       "  Memory Base Adr. 0=00000001F0000000h prefetchable, locate anywhere in 64 bit space.\r\n"},
      {"only the upper half set",
       0x0002,
       2,
       {0x04, 0x00, 0x00, 0x00},
       {0x00, 0x00, 0x00, 0x80},
       "  Memory Base Adr. 2=8000000000000000h not prefetchable, locate anywhere in 64 bit space.\r\n"},
      {"lower register not printed, upper half looks like I/O",
       0x0001,
       4,
       {0x04, 0x00, 0x00, 0x00},
       {0x01, 0xE4, 0x00, 0x00},
       ""},
      {"address 0",
       0x0003,
       0,
       {0x04, 0x00, 0x00, 0x00},
       {0x00, 0x00, 0x00, 0x00},
       "  Memory Base Adr. 0=0000000000000000h not prefetchable, locate anywhere in 64 bit space.\r\n"},
  };
  for (const Case& c : cases) {
    DetailBench bench;
    bench.Command(c.command);
    const uint8_t at = static_cast<uint8_t>(0x10 + 4 * c.index);
    // One call fills both halves, since the upper register directly follows the lower one.
    bench.Set(at, {c.low[0], c.low[1], c.low[2], c.low[3], c.high[0], c.high[1], c.high[2], c.high[3]});
    EXPECT_EQ(bench.Decode(), Class(HexWord(c.command).c_str()) + c.lines) << c.name;
  }

  // The loop goes on after the upper half; register 5 has none and is
  // decoded as a 32-bit register.
  DetailBench bench;
  // Register 0 uses up register 1, so decoding resumes with register 2 at 18h. Register 5 at 24h
  // prints eight address digits but keeps the 64-bit wording, which comes from its type bits.
  bench.Command(0x0003);
  bench.Set(0x10, {0x04, 0x00, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00});
  bench.Set(0x18, {0x01, 0xE8, 0x00, 0x00});
  bench.Set(0x24, {0x04, 0x00, 0x00, 0xD0});
  EXPECT_EQ(bench.Decode(),
            Class("0003") +
                "  Memory Base Adr. 0=00000000E0000000h not prefetchable, locate anywhere in 64 bit space.\r\n"
                "  I/O Base Adress  2=0000E800h\r\n"
                "  Memory Base Adr. 5=D0000000h not prefetchable, locate anywhere in 64 bit space.\r\n");
}

// Bit 0 means enabled and the low eleven bits are no part of the address: FFFFFFFEh prints
// FFFFF800h, disabled. The line is left out when the whole register is zero, so 00000700h still
// prints with address 0.
TEST(PrintDetails, ExpansionRom) {
  struct Case {
    uint8_t rom[4];
    std::string line;
  } cases[] = {
      {{0x01, 0x00, 0x0C, 0x00}, "  Expansion ROM Base Address =000C0000h, enabled."},
      {{0x00, 0x07, 0x00, 0x00}, "  Expansion ROM Base Address =00000000h, disabled"},
      {{0xFE, 0xFF, 0xFF, 0xFF}, "  Expansion ROM Base Address =FFFFF800h, disabled"},
      {{0x00, 0x00, 0x00, 0x00}, ""},
  };
  for (const Case& c : cases) {
    DetailBench bench;
    bench.Command(0x0003);
    bench.Set(kExpansionRomOffset, {c.rom[0], c.rom[1], c.rom[2], c.rom[3]});
    EXPECT_EQ(bench.Decode(), Class("0003") + (c.line.empty() ? "" : c.line + "\r\n")) << c.line;
  }
}

// MIN_GNT and MAX_LAT count in quarters of a microsecond, padded to five characters: 10 gives "
// 2.50" and 255 gives "63.75". A cache line size of 0 adds the "dont care" remark.
TEST(PrintDetails, BusMasterLines) {
  struct Case {
    uint8_t cacheLineSize;
    uint8_t latencyTimer;
    uint8_t minGnt;
    uint8_t maxLat;
    std::string lines;
  } cases[] = {
      {0, 0, 0, 0,
       "  PCI Master, System Cache Line Size=00h DWords, Device dont care.\r\n"
       "  Latency Timer=0 PCI bus clocks, MIN_GNT= 0.00 \xE6s, MAX_LAT= 0.00 \xE6s.\r\n"},
      {16, 32, 10, 255,
       "  PCI Master, System Cache Line Size=10h DWords.\r\n"
       "  Latency Timer=32 PCI bus clocks, MIN_GNT= 2.50 \xE6s, MAX_LAT=63.75 \xE6s.\r\n"},
      {8, 255, 1, 3,
       "  PCI Master, System Cache Line Size=08h DWords.\r\n"
       "  Latency Timer=255 PCI bus clocks, MIN_GNT= 0.25 \xE6s, MAX_LAT= 0.75 \xE6s.\r\n"},
  };
  for (const Case& c : cases) {
    DetailBench bench;
    bench.Command(0x0004);
    // The latency timer is the byte after the cache line size, and MAX_LAT the byte after MIN_GNT,
    // so each pair takes one call.
    bench.Set(kCacheLineSizeOffset, {c.cacheLineSize, c.latencyTimer});
    bench.Set(kMinGntOffset, {c.minGnt, c.maxLat});
    EXPECT_EQ(bench.Decode(), Class("0004") + c.lines);
  }
}

// Bit 7 of the header type is ignored: 80h, 81h and 82h decode like 00h, 01h and 02h. Type 1 has
// two base address registers and its own ROM register, type 2 has one base address register and no
// ROM line, and both omit MIN_GNT and MAX_LAT. The other values tried, 03h and 7Fh, use the layout
// of type 0.
TEST(PrintDetails, HeaderTypeChoosesTheLayout) {
  // The same registers under each header type: six base address registers,
  // both ROM registers, MIN_GNT and MAX_LAT (the bridge control register of
  // a bridge) all set.
  auto fill = [](DetailBench& bench, uint8_t headerType) {
    bench.Command(0x0007);
    bench.Set(kHeaderTypeOffset, {headerType});
    bench.Set(kCacheLineSizeOffset, {0x08, 0x40});
    bench.Set(0x10, {0x00, 0x00, 0x00, 0xE0});
    bench.Set(0x14, {0x01, 0xE4, 0x00, 0x00});
    bench.Set(0x18, {0x00, 0x01, 0x01, 0x40});  // bridge: bus numbers and secondary latency
    bench.Set(0x1C, {0x01, 0xE8, 0x00, 0x00});
    bench.Set(0x20, {0x00, 0x00, 0x10, 0xE0});
    bench.Set(0x24, {0x01, 0xEC, 0x00, 0x00});
    bench.Set(kExpansionRomOffset, {0x01, 0x00, 0x0C, 0x00});
    // Differs from the other ROM register in both address and enable bit, so a line read from the
    // wrong one can't match.
    bench.Set(kBridgeExpansionRomOffset, {0x00, 0x00, 0x0E, 0x00});
    bench.Set(kMinGntOffset, {0x0A, 0x14});
  };
  const std::string bar0 = "  Memory Base Adr. 0=E0000000h not prefetchable, locate in 32 bit space.\r\n";
  const std::string bar1 = "  I/O Base Adress  1=0000E400h\r\n";
  // Register 2 is the bridge's bus number bytes 00 01 01 40 read as an address, 40010100h; it
  // would show up in the bridge rows if their loop ran too far.
  const std::string bars2to5 =
      "  Memory Base Adr. 2=40010100h not prefetchable, locate in 32 bit space.\r\n"
      "  I/O Base Adress  3=0000E800h\r\n"
      "  Memory Base Adr. 4=E0100000h not prefetchable, locate in 32 bit space.\r\n"
      "  I/O Base Adress  5=0000EC00h\r\n";
  const std::string cacheLine = "  PCI Master, System Cache Line Size=08h DWords.\r\n";
  const std::string generalEnd = "  Expansion ROM Base Address =000C0000h, enabled.\r\n" + cacheLine +
                                 "  Latency Timer=64 PCI bus clocks, MIN_GNT= 2.50 \xE6s, MAX_LAT= 5.00 \xE6s.\r\n";
  const std::string shortLatency = "  Latency Timer=64 PCI bus clocks.\r\n";
  struct Case {
    uint8_t headerType;
    std::string lines;
  } cases[] = {
      {0x00, bar0 + bar1 + bars2to5 + generalEnd},
      {0x80, bar0 + bar1 + bars2to5 + generalEnd},
      {0x03, bar0 + bar1 + bars2to5 + generalEnd},
      {0x7F, bar0 + bar1 + bars2to5 + generalEnd},
      {0x01, bar0 + bar1 + "  Expansion ROM Base Address =000E0000h, disabled\r\n" + cacheLine + shortLatency},
      {0x81, bar0 + bar1 + "  Expansion ROM Base Address =000E0000h, disabled\r\n" + cacheLine + shortLatency},
      {0x02, bar0 + cacheLine + shortLatency},
      {0x82, bar0 + cacheLine + shortLatency},
  };
  for (const Case& c : cases) {
    DetailBench bench;
    fill(bench, c.headerType);
    EXPECT_EQ(bench.Decode(), Class("0007") + c.lines) << "header type " << std::hex << int(c.headerType);
  }
}

TEST(PrintDetails, BridgeRomTestReadsItsOwnRegister) {
  DetailBench bench;
  bench.Command(0x0000);
  bench.Set(kHeaderTypeOffset, {0x01});
  bench.Set(kExpansionRomOffset, {0x01, 0x00, 0x0C, 0x00});  // secondary status etc. on a bridge
  // The bridge's own ROM register is still zero, so no ROM line may appear.
  EXPECT_EQ(bench.Decode(), Class("0000"));
}

TEST(PrintDetails, SixtyFourBitRegisterNeedsItsUpperHalfInsideTheLayout) {
  // A bridge has registers 0 and 1 only: register 1 cannot be the lower half
  // of a 64-bit register, since 18h holds the bus numbers.
  DetailBench bench;
  bench.Command(0x0002);
  bench.Set(kHeaderTypeOffset, {0x01});
  // Bytes 5 to 8 land at 18h. If they were taken as an upper half, the address would print as
  // 40010100E0000000h instead of E0000000h.
  bench.Set(0x14, {0x04, 0x00, 0x00, 0xE0, 0x00, 0x01, 0x01, 0x40});
  EXPECT_EQ(bench.Decode(),
            Class("0002") + "  Memory Base Adr. 1=E0000000h not prefetchable, locate anywhere in 64 bit space.\r\n");
}

TEST(PrintDetails, WaitsForEnterOnTheConsoleOnly) {
  DetailBench console;
  console.machine.console.Type("abc\rx");
  PrintDetails(console.program, 0);
  EXPECT_EQ(console.machine.console.linesRead, 1u);
  EXPECT_EQ(console.machine.console.keys.size(), 1u);  // the x after Enter stays
  EXPECT_EQ(console.machine.console.screen, Class("0000"));

  // With no keys typed, the exception shows that PrintDetails really asks for input.
  DetailBench empty;
  EXPECT_THROW(PrintDetails(empty.program, 0), KeysExhausted);

  DetailBench redirected;
  redirected.Decode();
  EXPECT_EQ(redirected.machine.console.linesRead, 0u);
}

// Both ends of the range are included, and a start beyond the end gives 0. Four bytes of FFh make
// 1020, so the sum must not be held in a byte. The range up to FFh matters because an 8-bit
// counter would wrap to 0 there instead of passing the end.
TEST(SumConfigBytes, AddsTheBytesOfTheRange) {
  DetailBench bench;
  bench.Set(0x10, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  bench.Set(0xFC, {0x01, 0x02, 0x03, 0x04});
  const DeviceTable& table = bench.program.table;
  EXPECT_EQ(SumConfigBytes(table, 0, 0x10, 0x13), 1020);
  EXPECT_EQ(SumConfigBytes(table, 0, 0x10, 0x17), 2040);
  EXPECT_EQ(SumConfigBytes(table, 0, 0x13, 0x13), 255);
  EXPECT_EQ(SumConfigBytes(table, 0, 0x14, 0x13), 0);
  EXPECT_EQ(SumConfigBytes(table, 0, 0x20, 0x23), 0);
  EXPECT_EQ(SumConfigBytes(table, 0, 0xFC, 0xFF), 10);
}

}  // namespace
}  // namespace ferro
