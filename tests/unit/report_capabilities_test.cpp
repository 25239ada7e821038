// The capability walk and its decoders (keyword CAPS), on configuration
// images built register by register.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pci/pci_registers.h"
#include "report/caps_decoders.h"
#include "report/caps_express.h"
#include "report/caps_list.h"
#include "report/listing.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;

constexpr uint8_t kStatusCapabilityListLow = 0x10;  // status (06h) bit 4

// A configuration image with a capability list, and the part of it read.
struct Image {
  uint8_t bytes[256] = {};
  int16_t readLimit = 0xFF;

  explicit Image(uint8_t headerType = 0x00, uint8_t first = 0x40) {
    bytes[0x06] = kStatusCapabilityListLow;
    bytes[kHeaderTypeOffset] = headerType;
    bytes[(headerType & 0x7F) == 0x02 ? 0x14 : 0x34] = first;
  }
  Image& Cap(uint8_t offset, uint8_t id, uint8_t next) {
    bytes[offset] = id;
    bytes[offset + 1] = next;
    return *this;
  }
  Image& Word(unsigned offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  Image& Dword(unsigned offset, uint32_t value) {
    Word(offset, static_cast<uint16_t>(value));
    return Word(offset + 2, static_cast<uint16_t>(value >> 16));
  }
  CapturedSpace Space() const {
    DeviceRecord record{};
    record.readLimit = readLimit;
    CapturedSpace space = CapturedSpaceOf(record);
    space.bytes = bytes;
    return space;
  }
};

std::string Str(const Line& text) { return std::string(text.Data(), text.Length()); }

struct Walked {
  std::vector<std::pair<int, int>> entries;  // offset, ID
  ListEnd end;
  int pointer;
  std::string endLine;
};

Walked Walk(const Image& image) {
  const CapturedSpace space = image.Space();
  CapabilityList list;
  WalkCapabilities(space, list);
  Walked walked{{}, list.end, list.pointer, ""};
  for (unsigned i = 0; i < list.count; ++i) walked.entries.push_back({list.offsets[i], list.ids[i]});
  Line line;
  ListEndLine(space, list, line);
  walked.endLine = Str(line);
  return walked;
}

using Entries = std::vector<std::pair<int, int>>;

TEST(WalkCapabilities, WellFormedLists) {
  {
    Image image;
    image.Cap(0x40, 0x01, 0x50).Cap(0x50, 0x05, 0x60).Cap(0x60, 0x10, 0x00);
    const Walked w = Walk(image);
    EXPECT_EQ(w.entries, (Entries{{0x40, 0x01}, {0x50, 0x05}, {0x60, 0x10}}));
    EXPECT_EQ(w.end, ListEnd::Complete);
    EXPECT_EQ(w.endLine, "");
  }
  {  // the two low bits of every pointer are ignored; a list may run backwards
    Image image(0x00, 0xE3);
    image.Cap(0xE0, 0x10, 0x4B).Cap(0x48, 0x11, 0x02);
    EXPECT_EQ(Walk(image).entries, (Entries{{0xE0, 0x10}, {0x48, 0x11}}));
    EXPECT_EQ(Walk(image).end, ListEnd::Complete);
  }
  {  // a PCI-to-PCI bridge takes its pointer from 34h as well
    Image image(0x81, 0x60);
    image.Cap(0x60, 0x0D, 0x00);
    EXPECT_EQ(Walk(image).entries, (Entries{{0x60, 0x0D}}));
  }
  {  // a CardBus bridge from 14h, not 34h
    Image image(0x02, 0x80);
    image.bytes[0x34] = 0x40;
    image.Cap(0x80, 0x01, 0x00).Cap(0x40, 0x05, 0x00);
    EXPECT_EQ(Walk(image).entries, (Entries{{0x80, 0x01}}));
  }
}

TEST(WalkCapabilities, NoListAtAll) {
  {  // status bit 4 clear: the pointer is not looked at
    Image image;
    image.bytes[0x06] = 0x00;
    image.Cap(0x40, 0x01, 0x00);
    EXPECT_TRUE(Walk(image).entries.empty());
    EXPECT_EQ(Walk(image).endLine, "");
  }
  {  // a pointer of 00h
    Image image(0x00, 0x00);
    EXPECT_TRUE(Walk(image).entries.empty());
    EXPECT_EQ(Walk(image).end, ListEnd::Complete);
  }
  {  // a header layout without a known pointer register
    Image image(0x03, 0x40);
    image.Cap(0x40, 0x01, 0x00);
    EXPECT_TRUE(Walk(image).entries.empty());
    EXPECT_EQ(Walk(image).end, ListEnd::Complete);
  }
}

TEST(WalkCapabilities, BrokenListsEndWithOneLine) {
  struct Case {
    const char* name;
    Image image;
    Entries entries;
    ListEnd end;
    std::string endLine;
  };
  std::vector<Case> cases;
  {
    Image loop;
    loop.Cap(0x40, 0x01, 0x50).Cap(0x50, 0x05, 0x40);
    cases.push_back(
        {"loop", loop, {{0x40, 0x01}, {0x50, 0x05}}, ListEnd::Loop, "  Capability list ends: loop back to 40h"});
  }
  {
    Image self;
    self.Cap(0x40, 0x09, 0x41);  // points at itself, low bits set
    cases.push_back({"self loop", self, {{0x40, 0x09}}, ListEnd::Loop, "  Capability list ends: loop back to 40h"});
  }
  {
    Image below;
    below.Cap(0x40, 0x01, 0x3C);
    cases.push_back({"next below 40h",
                     below,
                     {{0x40, 0x01}},
                     ListEnd::BelowHeader,
                     "  Capability list ends: pointer 3Ch below 40h"});
  }
  {
    Image first(0x00, 0x10);
    cases.push_back(
        {"first below 40h", first, {}, ListEnd::BelowHeader, "  Capability list ends: pointer 10h below 40h"});
  }
  {
    Image beyond;
    beyond.readLimit = 0x7F;
    beyond.Cap(0x40, 0x01, 0x80).Cap(0x80, 0x05, 0x00);
    cases.push_back({"pointer beyond the read limit",
                     beyond,
                     {{0x40, 0x01}},
                     ListEnd::BeyondReadLimit,
                     "  Capability list ends: pointer 80h at or beyond read limit 7Fh"});
  }
  {
    Image at;
    at.readLimit = 0x40;  // a MAX=40h: the pointer lies at the limit
    cases.push_back({"pointer at the read limit",
                     at,
                     {},
                     ListEnd::BeyondReadLimit,
                     "  Capability list ends: pointer 40h at or beyond read limit 40h"});
  }
  {
    Image notRead;
    notRead.readLimit = 0x1F;
    cases.push_back({"pointer register not read",
                     notRead,
                     {},
                     ListEnd::PointerNotRead,
                     "  Capability list ends: pointer register 34h beyond read limit 1Fh"});
  }
  {
    Image cardBus(0x02, 0x80);
    cardBus.readLimit = 0x0F;
    cases.push_back({"CardBus pointer register not read",
                     cardBus,
                     {},
                     ListEnd::PointerNotRead,
                     "  Capability list ends: pointer register 14h beyond read limit 0Fh"});
  }
  {
    // Every dword from 40h to FCh holds one, and the last points back to
    // the first: the 49th entry.
    Image full;
    Entries all;
    for (unsigned offset = 0x40; offset <= 0xFC; offset += 4) {
      full.Cap(static_cast<uint8_t>(offset), 0x09, static_cast<uint8_t>(offset == 0xFC ? 0x40 : offset + 4));
      all.push_back({static_cast<int>(offset), 0x09});
    }
    cases.push_back({"49 entries", full, all, ListEnd::TooManyEntries, "  Capability list ends: more than 48 entries"});
  }
  for (const Case& c : cases) {
    const Walked w = Walk(c.image);
    EXPECT_EQ(w.entries, c.entries) << c.name;
    EXPECT_EQ(w.end, c.end) << c.name;
    EXPECT_EQ(w.endLine, c.endLine) << c.name;
  }
}

// Each decoder on its registers: what follows the name.
std::string Decoded(void (*decode)(const CapturedSpace&, uint8_t, Line&), const Image& image, uint8_t offset) {
  Line line;
  decode(image.Space(), offset, line);
  return Str(line);
}

TEST(CapabilityDecoders, PowerManagement) {
  struct Case {
    uint16_t capabilities;
    uint16_t controlStatus;
    const char* text;
  } cases[] = {
      {0x0003, 0x0000, " v3 D0"},    {0xC9C2, 0x0001, " v2 D1"},    {0x0001, 0x8102, " v1 D2"},
      {0x0003, 0x0003, " v3 D3hot"}, {0x0007, 0xFFFB, " v7 D3hot"},
  };
  for (const Case& c : cases) {
    Image image;
    image.Cap(0x40, 0x01, 0x00).Word(0x42, c.capabilities).Word(0x44, c.controlStatus);
    EXPECT_EQ(Decoded(DescribePowerManagement, image, 0x40), c.text) << c.capabilities << " " << c.controlStatus;
  }
  Image cut;
  cut.readLimit = 0x43;  // control/status at 44h not read
  cut.Cap(0x40, 0x01, 0x00).Word(0x42, 0x0003);
  EXPECT_EQ(Decoded(DescribePowerManagement, cut, 0x40), " (beyond read limit)");
}

TEST(CapabilityDecoders, Msi) {
  struct Case {
    uint16_t control;
    const char* text;
  } cases[] = {
      {0x0000, " disabled, 1 of 1 vectors"},         {0x0081, " enabled, 64-bit, 1 of 1 vectors"},
      {0x0086, " disabled, 64-bit, 1 of 8 vectors"},  // capable 8 (bits 3-1 = 3), none enabled yet
      {0x0025, " enabled, 4 of 4 vectors"},           // enabled 4 (bits 6-4 = 2), capable 4
      {0x018B, " enabled, 64-bit, 1 of 32 vectors"},  // per-vector masking (bit 8) shows nothing
  };
  for (const Case& c : cases) {
    Image image;
    image.Cap(0x50, 0x05, 0x00).Word(0x52, c.control);
    EXPECT_EQ(Decoded(DescribeMsi, image, 0x50), c.text) << c.control;
  }
}

TEST(CapabilityDecoders, MsiX) {
  struct Case {
    uint16_t control;
    uint32_t table;
    uint32_t pending;
    const char* text;
  } cases[] = {
      {0x0004, 0x00000003, 0x00002003, " disabled, 5 entries, table BAR 3 at 00000000h, PBA BAR 3 at 00002000h"},
      {0x8000, 0x00000000, 0x00000800, " enabled, 1 entries, table BAR 0 at 00000000h, PBA BAR 0 at 00000800h"},
      {0xC7FF, 0x00010004, 0xFFFFFFFD, " enabled, 2048 entries, table BAR 4 at 00010000h, PBA BAR 5 at FFFFFFF8h"},
  };
  for (const Case& c : cases) {
    Image image;
    image.Cap(0x70, 0x11, 0x00).Word(0x72, c.control).Dword(0x74, c.table).Dword(0x78, c.pending);
    EXPECT_EQ(Decoded(DescribeMsiX, image, 0x70), c.text) << c.control;
  }
  Image cut;
  cut.readLimit = 0x77;  // the PBA register at 78h not read
  cut.Cap(0x70, 0x11, 0x00);
  EXPECT_EQ(Decoded(DescribeMsiX, cut, 0x70), " (beyond read limit)");
}

// A PCI Express capability at 60h: capabilities register, link
// capabilities, link status and link capabilities 2; link control 2's
// target speed that of link capabilities.
Image Express(uint16_t capabilities, uint32_t linkCapabilities, uint16_t linkStatus, uint32_t linkCapabilities2 = 0) {
  Image image(0x00, 0x60);
  image.Cap(0x60, 0x10, 0x00)
      .Word(0x62, capabilities)
      .Dword(0x6C, linkCapabilities)
      .Word(0x72, linkStatus)
      .Dword(0x8C, linkCapabilities2)
      .Word(0x90, static_cast<uint16_t>(linkCapabilities & 0xF));
  return image;
}

std::string ExpressText(const Image& image, const Image* partnerImage = nullptr) {
  const ExpressFunction function = ReadExpressFunction(image.Space(), 0x60);
  ExpressFunction partner{};
  if (partnerImage != nullptr) partner = ReadExpressFunction(partnerImage->Space(), 0x60);
  Line line;
  DescribePciExpress(function, partnerImage != nullptr ? &partner : nullptr, line);
  return Str(line);
}

TEST(PciExpress, VersionTypeAndLink) {
  struct Case {
    uint16_t capabilities;
    uint32_t linkCapabilities;
    uint16_t linkStatus;
    uint32_t linkCapabilities2;
    const char* text;
  } cases[] = {
      {0x0001, 0x00000011, 0x0011, 0, " v1 Endpoint, link 2.5 GT/s x1, capable 2.5 GT/s x1"},
      {0x0012, 0x00000043, 0x0043, 0, " v2 Legacy Endpoint, link 8 GT/s x4, capable 8 GT/s x4"},
      {0x0142, 0x00000304, 0x0011, 0x0000001E, " v2 Root Port, link 2.5 GT/s x1, capable 16 GT/s x48"},
      {0x0052, 0x00000105, 0x0105, 0x0000003E, " v2 Upstream Port, link 32 GT/s x16, capable 32 GT/s x16"},
      {0x0062, 0x00000086, 0x0086, 0x0000007E, " v2 Downstream Port, link 64 GT/s x8, capable 64 GT/s x8"},
      {0x0072, 0x00000012, 0x0012, 0, " v2 PCI Express to PCI bridge, link 5 GT/s x1, capable 5 GT/s x1"},
      {0x0082, 0x00000012, 0x0012, 0, " v2 PCI to PCI Express bridge, link 5 GT/s x1, capable 5 GT/s x1"},
      {0x0092, 0x00000011, 0x0011, 0, " v2 Root Complex Integrated Endpoint"},
      {0x00A2, 0x00000011, 0x0011, 0, " v2 Root Complex Event Collector"},
      {0x00B2, 0x00000011, 0x0011, 0, " v2 type 11, link 2.5 GT/s x1, capable 2.5 GT/s x1"},
      // Link capabilities 2 names 2.5 to 8 GT/s where link capabilities says 5
      // GT/s: the vector holds; a version 1 capability has no such register.
      {0x0002, 0x00000012, 0x0013, 0x0000000E, " v2 Endpoint, link 8 GT/s x1, capable 8 GT/s x1"},
      {0x0001, 0x00000012, 0x0012, 0x0000000E, " v1 Endpoint, link 5 GT/s x1, capable 5 GT/s x1"},
      // An empty vector leaves link capabilities' own speed.
      {0x0002, 0x00000013, 0x0013, 0x00000001, " v2 Endpoint, link 8 GT/s x1, capable 8 GT/s x1"},
      // Codes outside 1-6.
      {0x0042, 0x00000017, 0x0010, 0, " v2 Root Port, link ? GT/s x1, capable ? GT/s x1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpressText(Express(c.capabilities, c.linkCapabilities, c.linkStatus, c.linkCapabilities2)), c.text)
        << c.text;
  }
  Image cut = Express(0x0002, 0x00000011, 0x0011);
  cut.readLimit = 0x6F;  // link status at 72h not read
  EXPECT_EQ(ExpressText(cut), " v2 Endpoint (beyond read limit)");
}

// The link is decoded only when the capture holds both bytes of the link
// status (72h-73h): a capture that ends inside the word, or just before it,
// holds no link.
TEST(PciExpress, TheLinkNeedsTheWholeLinkStatusWord) {
  const Image image = Express(0x0002, 0x00000011, 0x0011);
  struct Case {
    unsigned end;  // one past the last captured byte
    const char* text;
  } cases[] = {
      {0x72, " v2 Endpoint (beyond read limit)"},
      {0x73, " v2 Endpoint (beyond read limit)"},
      {0x74, " v2 Endpoint, link 2.5 GT/s x1, capable 2.5 GT/s x1"},
  };
  for (const Case& c : cases) {
    CapturedSpace space = image.Space();
    space.end = c.end;
    space.readLimit = static_cast<uint8_t>(c.end - 1);
    Line line;
    DescribePciExpress(ReadExpressFunction(space, 0x60), nullptr, line);
    EXPECT_EQ(Str(line), c.text) << "capture ending at " << std::hex << c.end;
  }
}

TEST(PciExpress, BelowWhatBothEndsAllow) {
  const Image x16Gen3Card = Express(0x0002, 0x00000103, 0x0041, 0x0000000E);  // runs 2.5 GT/s x4
  const Image x4Gen3Slot = Express(0x0042, 0x00000043, 0x0041, 0x0000000E);
  const Image x16Gen1Slot = Express(0x0042, 0x00000101, 0x0041);
  struct Case {
    const char* name;
    Image function;
    const Image* partner;
    const char* text;
  } cases[] = {
      {"x16 card in an x4 slot at 2.5 GT/s: the speed falls short", x16Gen3Card, &x4Gen3Slot,
       " v2 Endpoint, link 2.5 GT/s x4 below 8 GT/s x4, capable 8 GT/s x16"},
      {"the slot's own line names the same", x4Gen3Slot, &x16Gen3Card,
       " v2 Root Port, link 2.5 GT/s x4 below 8 GT/s x4, capable 8 GT/s x4"},
      {"a slot of 2.5 GT/s: the width falls short", x16Gen3Card, &x16Gen1Slot,
       " v2 Endpoint, link 2.5 GT/s x4 below 2.5 GT/s x16, capable 8 GT/s x16"},
      {"without its port in the walk, the card alone", x16Gen3Card, nullptr,
       " v2 Endpoint, link 2.5 GT/s x4 below 8 GT/s x16, capable 8 GT/s x16"},
      {"a port without its card in the walk is not judged", x4Gen3Slot, nullptr,
       " v2 Root Port, link 2.5 GT/s x4, capable 8 GT/s x4"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpressText(c.function, c.partner), c.text) << c.name;
  const Image full = Express(0x0002, 0x00000043, 0x0043);
  EXPECT_EQ(ExpressText(full, &x4Gen3Slot), " v2 Endpoint, link 8 GT/s x4, capable 8 GT/s x4");
}

// The lines of whole functions in a table, printed the way the listing does.
struct CapsBench {
  CapsBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
  }
  DeviceRecord& Add(uint8_t bus, uint8_t device, const Image& image) {
    DeviceRecord* r = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(r, nullptr);
    r->address = FunctionAddress{BusNumber{bus}, DeviceNumber{device}, FunctionNumber{0}};
    for (unsigned i = 0; i < 256; ++i) r->configImage[i] = image.bytes[i];
    r->configImage[0] = 0x86;
    r->configImage[1] = 0x80;
    r->readLimit = image.readLimit;
    return *r;
  }
  std::string Lines(uint16_t slot) {
    machine.system.standardOutput.clear();
    Pager pager(program, -1000);  // no page ends here; the pager has tests of its own
    PrintCapabilities(program, slot, pager);
    return machine.system.standardOutput;
  }
  FakeMachine machine;
  Program program;
};

// A root port (header type 1) with secondary bus sec and a PCI Express
// capability at 60h.
Image Port(uint8_t secondary, uint32_t linkCapabilities, uint16_t linkStatus) {
  Image image = Express(0x0042, linkCapabilities, linkStatus);
  image.bytes[kHeaderTypeOffset] = 0x01;
  image.bytes[0x19] = secondary;
  return image;
}

// The link checks' lines under a version 2 capability whose device and
// link control registers are zero: every size code 0, ASPM off.
const std::string kZeroedLinkLines =
    "   payload 128 of 128 bytes, read request 128 bytes\r\n"
    "   ASPM enabled none, supported none\r\n";

TEST(PrintCapabilities, TheLinksOtherEndIsFoundInTheTable) {
  CapsBench bench;
  bench.Add(0, 0x1C, Port(0x02, 0x00000043, 0x0011));       // slot 0: x4 8 GT/s, running x1 2.5 GT/s
  bench.Add(0, 0x1D, Port(0x03, 0x00000043, 0x0043));       // slot 1: nothing on bus 3
  bench.Add(2, 0x00, Express(0x0002, 0x00000103, 0x0011));  // slot 2: the card behind slot 0
  bench.Add(5, 0x00, Express(0x0002, 0x00000013, 0x0011));  // slot 3: no port above bus 5
  EXPECT_EQ(bench.Lines(0),
            "  [60h] 10h PCI Express v2 Root Port, link 2.5 GT/s x1 below 8 GT/s x4, capable 8 GT/s x4\r\n" +
                kZeroedLinkLines);
  EXPECT_EQ(bench.Lines(1), "  [60h] 10h PCI Express v2 Root Port, link 8 GT/s x4, capable 8 GT/s x4\r\n" +
                                kZeroedLinkLines + "   equalization incomplete\r\n");
  EXPECT_EQ(bench.Lines(2),
            "  [60h] 10h PCI Express v2 Endpoint, link 2.5 GT/s x1 below 8 GT/s x4, capable 8 GT/s x16\r\n" +
                kZeroedLinkLines);
  EXPECT_EQ(bench.Lines(3),
            "  [60h] 10h PCI Express v2 Endpoint, link 2.5 GT/s x1 below 8 GT/s x1, capable 8 GT/s x1\r\n" +
                kZeroedLinkLines);
}

// A function with a second PCI Express capability (at 90h, past the
// first's registers): the link checks are those of the first, once.
TEST(PrintCapabilities, TheLinkChecksFollowTheFirstPciExpressLineOnly) {
  CapsBench bench;
  Image twice = Express(0x0002, 0x00000011, 0x0011);
  twice.Cap(0x60, 0x10, 0xA0).Cap(0xA0, 0x10, 0x00).Word(0xA2, 0x0001);
  bench.Add(5, 0, twice);
  EXPECT_EQ(bench.Lines(0),
            "  [60h] 10h PCI Express v2 Endpoint, link 2.5 GT/s x1, capable 2.5 GT/s x1\r\n" + kZeroedLinkLines +
                "  [A0h] 10h PCI Express v1 Endpoint, link ? GT/s x0, capable ? GT/s x0\r\n");
}

// In the table of ALL, grown past 255 slots: slot 300's own capabilities,
// and its link partner found beyond slot 255 too; slot 44, which 300 cut to
// eight bits would name, keeps the lines of the plain functions.
TEST(PrintCapabilities, SlotsOfAGrownTableKeepTheirOwnRecords) {
  CapsBench bench;
  ASSERT_TRUE(GrowDeviceTable(bench.program.table, bench.machine.heap));
  Image plain;
  plain.readLimit = 0xFF;
  for (unsigned slot = 0; slot < 300; ++slot) bench.Add(0x10, static_cast<uint8_t>(slot % 32), plain);
  bench.Add(0x20, 0x00, Express(0x0002, 0x00000103, 0x0011));  // slot 300: a card on bus 20h
  bench.Add(0x1F, 0x1C, Port(0x20, 0x00000043, 0x0011));       // slot 301: its port
  EXPECT_EQ(bench.Lines(300),
            "  [60h] 10h PCI Express v2 Endpoint, link 2.5 GT/s x1 below 8 GT/s x4, capable 8 GT/s x16\r\n" +
                kZeroedLinkLines);
  EXPECT_EQ(bench.Lines(44), bench.Lines(0));
}

TEST(PrintCapabilities, NamesEveryIdAndEndsABrokenListWithItsLine) {
  Image image;
  const char* names[] = {"Power Management",
                         "AGP",
                         "VPD",
                         "Slot Identification",
                         "MSI",
                         "CompactPCI Hot Swap",
                         "PCI-X",
                         "HyperTransport",
                         "Vendor Specific",
                         "Debug Port",
                         "CompactPCI Resource Control",
                         "PCI Hot-Plug",
                         "Bridge Subsystem",
                         "AGP 8x",
                         "Secure Device",
                         "PCI Express",
                         "MSI-X",
                         "SATA",
                         "Advanced Features",
                         "Enhanced Allocation",
                         "Flattening Portal Bridge"};
  // IDs 00h to 16h and FFh at 40h, 48h, ...; the last one points below 40h.
  std::vector<uint8_t> ids;
  for (unsigned id = 0; id <= 0x16; ++id) ids.push_back(static_cast<uint8_t>(id));
  ids.push_back(0xFF);
  std::string want;
  for (unsigned i = 0; i < ids.size(); ++i) {
    const uint8_t offset = static_cast<uint8_t>(0x40 + 8 * i);
    image.Cap(offset, ids[i], i + 1 < ids.size() ? static_cast<uint8_t>(offset + 8) : 0x20);
    const std::string name = ids[i] >= 1 && ids[i] <= 0x15 ? names[ids[i] - 1] : "Capability";
    char head[16];
    snprintf(head, sizeof head, "  [%02Xh] %02Xh ", offset, ids[i]);
    want += head + name;
    if (ids[i] == 0x01) want += " v0 D0";
    if (ids[i] == 0x05) want += " disabled, 1 of 1 vectors";
    // Unknown speeds are not judged; the PBA register of MSI-X is the next
    // capability's header (12h D8h).
    // Its link checks read the next capabilities' headers: device control
    // 11h D0h (read request code 5), link control 12h D8h (ASPM L1).
    if (ids[i] == 0x10) {
      want += " v0 Endpoint, link ? GT/s x0, capable ? GT/s x0\r\n"
              "   payload 128 of 128 bytes, read request 4096 bytes\r\n"
              "   ASPM enabled L1, supported none";
    }
    if (ids[i] == 0x11) want += " disabled, 1 entries, table BAR 0 at 00000000h, PBA BAR 2 at 0000D810h";
    want += "\r\n";
  }
  want += "  Capability list ends: pointer 20h below 40h\r\n";
  CapsBench bench;
  bench.Add(0, 3, image);
  EXPECT_EQ(bench.Lines(0), want);
}

// A list that runs into bytes the system did not give this user ends with
// one line that says so, not with what the zeros there would decode to; a
// limit of the vendor list's own stays the read limit's line.
TEST(PrintCapabilities, AListIntoBytesThisUserWasNotGivenEndsSayingSo) {
  struct Reach : ConfigReach {
    unsigned ReadableBytes(uint8_t, uint8_t device, uint8_t) override { return device == 3 ? 64 : 256; }
  } reach;
  CapsBench bench;
  bench.machine.platform.reach = &reach;
  Image withheld;  // the list starts at 40h, beyond the 64 bytes given
  withheld.readLimit = 0x3F;
  bench.Add(0, 3, withheld);
  Image listed = withheld;  // the list's MAX=3Fh, all bytes given
  bench.Add(0, 4, listed);
  Image inside;  // a list that ends before the bytes withheld
  inside.bytes[0x34] = 0x38;
  inside.Cap(0x38, 0x09, 0x00);
  inside.readLimit = 0x3F;
  bench.Add(0, 3, inside);
  EXPECT_EQ(bench.Lines(0), "  Capability list ends: pointer 40h beyond the 64 bytes this user may read\r\n");
  EXPECT_EQ(bench.Lines(1), "  Capability list ends: pointer 40h at or beyond read limit 3Fh\r\n");
  EXPECT_EQ(bench.Lines(2), "  Capability list ends: pointer 38h below 40h\r\n");
}

// With CAPS each capability line is counted like the listing's own, and the
// lines come after the DETAIL decode and before its wait for Enter.
TEST(PrintCapabilities, LinesAreCountedAndFollowTheDecode) {
  CapsBench bench;
  Image image;
  image.bytes[0x04] = 0x00;
  image.Cap(0x40, 0x09, 0x44).Cap(0x44, 0x09, 0x48).Cap(0x48, 0x09, 0x00);
  for (uint8_t d = 0; d < 6; ++d) bench.Add(0, d, image);  // 1 heading + 6 x (2 + 3) = 31 lines
  bench.program.settings.capabilities = true;
  bench.program.settings.detailMode = true;
  bench.machine.console.Type("ab");
  Pager pager(bench.program, kLinesBeforeListing);
  ListDevices(bench.program, pager);
  const std::string& out = bench.machine.system.standardOutput;
  const std::string prompt =
      "Weiter: Taste dr\x81"
      "cken... " +
      std::string(25, '\b');
  // 4 lines before the listing: the prompt follows the 19th counted line,
  // the third capability line of the fourth function.
  const size_t at = out.find(prompt);
  ASSERT_NE(at, std::string::npos);
  const std::string before = out.substr(0, at);
  unsigned counted = 0;
  for (size_t i = 0; i < before.size(); i = before.find("\r\n", i) + 2) {
    if (before.compare(i, 13, "  Class Code=") != 0) ++counted;
  }
  EXPECT_EQ(counted, 19u);
  EXPECT_EQ(before.substr(before.size() - 29), "  [40h] 09h Vendor Specific\r\n");
  EXPECT_EQ(out.find(prompt, at + 1), std::string::npos);
  const size_t classLine = out.find("  Class Code=");
  const size_t firstCapability = out.find("  [40h] 09h Vendor Specific");
  EXPECT_LT(classLine, firstCapability);
  EXPECT_LT(firstCapability, out.find("01 0 Vendor="));
}

}  // namespace
}  // namespace ferro
