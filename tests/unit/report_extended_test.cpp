// The extended capability chain (keyword EXT) on images of 100h-FFFh: the
// walk with its broken chains, the line grammar, and each decoder as a
// table of register values.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "report/ext_chain.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

// Offsets 100h-FFFh of one function, zero unless set.
class Image {
 public:
  Image() { bytes_.fill(0); }
  Image& Dword(uint16_t offset, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) bytes_[offset - 0x100u + i] = static_cast<uint8_t>(value >> (8 * i));
    return *this;
  }
  // An extended capability header: ID, version, next pointer.
  Image& Header(uint16_t offset, uint16_t id, uint8_t version, uint16_t next) {
    return Dword(offset,
                 static_cast<uint32_t>(id) | static_cast<uint32_t>(version) << 16 | static_cast<uint32_t>(next) << 20);
  }
  ExtendedSource Source() const { return ExtendedSource{nullptr, 0, bytes_.data()}; }

 private:
  std::array<uint8_t, 0xF00> bytes_;
};

struct Walked {
  std::vector<std::string> lines;  // one per capability, then the end line
};

Walked Walk(const Image& image) {
  const ExtendedSource source = image.Source();
  ExtendedWalk walk(source);
  ExtendedCapability capability{};
  Walked walked;
  Line line;
  unsigned guard = 0;
  while (walk.Next(capability) && ++guard < 2000) {
    ExtendedCapabilityLine(source, capability, line);
    walked.lines.emplace_back(line.Data(), line.Length());
  }
  ExtendedEndLine(walk, line);
  if (!line.Empty()) walked.lines.emplace_back(line.Data(), line.Length());
  return walked;
}

TEST(ExtendedChain, BrokenChainsEndWithOneLine) {
  struct Case {
    const char* name;
    Image image;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no extended capabilities", Image(), {}},
      {"a chain of two",
       Image().Header(0x100, 0x0002, 1, 0x140).Header(0x140, 0x0004, 1, 0),
       {"  [100h] 0002h Virtual Channel v1", "  [140h] 0004h Power Budgeting v1"}},
      {"a loop back to the first",
       Image().Header(0x100, 0x0002, 1, 0x140).Header(0x140, 0x0004, 1, 0x100),
       {"  [100h] 0002h Virtual Channel v1", "  [140h] 0004h Power Budgeting v1",
        "  Extended chain ends: loop back to 100h"}},
      {"a loop onto itself",
       Image().Header(0x100, 0x0005, 1, 0x100),
       {"  [100h] 0005h Root Complex Link Declaration v1", "  Extended chain ends: loop back to 100h"}},
      {"a pointer into the first 256 bytes",
       Image().Header(0x100, 0x0002, 1, 0x0FC),
       {"  [100h] 0002h Virtual Channel v1", "  Extended chain ends: pointer 0FCh below 100h"}},
      {"a pointer's two low bits",
       Image().Header(0x100, 0x0002, 1, 0x143).Header(0x140, 0x0004, 1, 0),
       {"  [100h] 0002h Virtual Channel v1", "  [140h] 0004h Power Budgeting v1"}},
      {"a pointer's two low bits at the top of the space: FFFh is FFCh",
       Image().Header(0x100, 0x0002, 1, 0xFFF).Header(0xFFC, 0x0004, 1, 0),
       {"  [100h] 0002h Virtual Channel v1", "  [FFCh] 0004h Power Budgeting v1"}},
      {"a pointer's two low bits below 100h",
       Image().Header(0x100, 0x0002, 1, 0x0FF),
       {"  [100h] 0002h Virtual Channel v1", "  Extended chain ends: pointer 0FCh below 100h"}},
      {"a pointer of 003h is none", Image().Header(0x100, 0x0002, 1, 0x003), {"  [100h] 0002h Virtual Channel v1"}},
      {"an empty header in the middle of a chain ends it",
       Image().Header(0x100, 0x0002, 1, 0x10C).Header(0x110, 0x0004, 1, 0),
       {"  [100h] 0002h Virtual Channel v1"}},
      {"a header of all ones ends it",
       Image().Header(0x100, 0x0002, 1, 0x140).Dword(0x140, 0xFFFFFFFF),
       {"  [100h] 0002h Virtual Channel v1"}},
      {"an unknown ID and ID 0 inside a chain",
       Image().Header(0x100, 0x0000, 0, 0x104).Header(0x104, 0x7ABC, 15, 0),
       {"  [100h] 0000h Extended Capability v0", "  [104h] 7ABCh Extended Capability v15"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.image).lines, c.lines);
  }
}

TEST(ExtendedChain, EveryDwordACapabilityMakes960EntriesAndNoMore) {
  Image image;
  for (uint16_t offset = 0x100; offset < 0x1000; offset += 4) {
    image.Header(offset, 0x0042, 1, offset == 0xFFC ? 0 : static_cast<uint16_t>(offset + 4));
  }
  Walked walked = Walk(image);
  EXPECT_EQ(walked.lines.size(), 960u);
  EXPECT_EQ(walked.lines.back(), "  [FFCh] 0042h Extended Capability v1");

  // Pointing back from the last one: every dword is taken, so the chain
  // has come back to one already shown, and is named a loop.
  image.Header(0xFFC, 0x0042, 1, 0x100);
  walked = Walk(image);
  ASSERT_EQ(walked.lines.size(), 961u);
  EXPECT_EQ(walked.lines.back(), "  Extended chain ends: loop back to 100h");
}

TEST(ExtendedChain, EachDecoderReadsItsRegisters) {
  struct Case {
    const char* name;
    Image image;
    const char* line;
  };
  const Case cases[] = {
      {"AER without errors", Image().Header(0x100, 0x0001, 2, 0),
       "  [100h] 0001h Advanced Error Reporting v2 no errors logged"},
      {"AER uncorrectable", Image().Header(0x100, 0x0001, 2, 0).Dword(0x104, 0x00100010),
       "  [100h] 0001h Advanced Error Reporting v2 uncorrectable DLP UnsupReq"},
      {"AER correctable, masks and severities passed over",
       Image()
           .Header(0x100, 0x0001, 1, 0)
           .Dword(0x108, 0xFFFFFFFF)
           .Dword(0x10C, 0xFFFFFFFF)
           .Dword(0x110, 0x3001)
           .Dword(0x114, 0xFFFFFFFF),
       "  [100h] 0001h Advanced Error Reporting v1 correctable RxErr Timeout AdvNonFatalErr"},
      {"AER every uncorrectable name and bits lspci leaves unnamed",
       Image().Header(0x100, 0x0001, 2, 0).Dword(0x104, 0x803FF031).Dword(0x110, 0x000001C0),
       "  [100h] 0001h Advanced Error Reporting v2 uncorrectable bit 0 DLP SDES TLP FCP CmpltTO CmpltAbrt UnxCmplt "
       "RxOF MalfTLP ECRC UnsupReq ACSViol bit 31, correctable BadTLP BadDLLP Rollover"},
      {"serial number", Image().Header(0x100, 0x0003, 1, 0).Dword(0x104, 0xCDEF0123).Dword(0x108, 0x00A1B2C3),
       "  [100h] 0003h Device Serial Number v1 00-a1-b2-c3-cd-ef-01-23"},
      {"vendor-specific", Image().Header(0x100, 0x000B, 1, 0).Dword(0x104, 0x0182ABCD),
       "  [100h] 000Bh Vendor-Specific v1 ID ABCDh rev 2 length 018h"},
      {"ACS with nothing enabled", Image().Header(0x100, 0x000D, 1, 0).Dword(0x104, 0x0000007F),
       "  [100h] 000Dh Access Control Services v1 none enabled"},
      {"ACS enabled", Image().Header(0x100, 0x000D, 1, 0).Dword(0x104, 0x0049007F),
       "  [100h] 000Dh Access Control Services v1 enabled SrcValid CmpltRedir DirectTrans"},
      {"ARI", Image().Header(0x100, 0x000E, 1, 0).Dword(0x104, 0x00000401),
       "  [100h] 000Eh Alternative Routing-ID Interpretation v1 next function 4"},
      {"SR-IOV",
       Image().Header(0x100, 0x0010, 1, 0).Dword(0x10C, 0x00400008).Dword(0x110, 0x00000003).Dword(0x118, 0x15200000),
       "  [100h] 0010h Single Root I/O Virtualization v1 64 total, 8 initial, 3 enabled VFs, VF device 1520h"},
      {"two resizable BARs",
       Image()
           .Header(0x100, 0x0015, 1, 0)
           .Dword(0x104, 0x000FFFF0)
           .Dword(0x108, 0x00000840)
           .Dword(0x10C, 0x0000F000)
           .Dword(0x110, 0x00000E02),
       "  [100h] 0015h Resizable BAR v1 BAR 0 256 MB of 1 MB-32 GB, BAR 2 16 GB of 256 MB-2 GB"},
      // Sizes of exactly 1 GB and 1 TB take the larger unit, as lspci writes them.
      {"resizable BAR sizes at a unit's first step",
       Image().Header(0x100, 0x0015, 1, 0).Dword(0x104, 0x01004000).Dword(0x108, 0x00000A20),
       "  [100h] 0015h Resizable BAR v1 BAR 0 1 GB of 1 GB-1 TB"},
      {"LTR", Image().Header(0x100, 0x0018, 1, 0).Dword(0x104, 0x0C011003),
       "  [100h] 0018h Latency Tolerance Reporting v1 max snoop 3x1048576 ns, no-snoop 1x32768 ns"},
      // Scale 5 is the largest defined (2^25 ns); 6 and 7 are not defined.
      {"LTR scales 5 and 6", Image().Header(0x100, 0x0018, 1, 0).Dword(0x104, 0x18011403),
       "  [100h] 0018h Latency Tolerance Reporting v1 max snoop 3x33554432 ns, no-snoop 1x? ns"},
      {"secondary PCIe, no lane errors", Image().Header(0x100, 0x0019, 1, 0).Dword(0x104, 0x00000001),
       "  [100h] 0019h Secondary PCI Express v1 no lane errors"},
      {"secondary PCIe, lanes 1 and 15", Image().Header(0x100, 0x0019, 1, 0).Dword(0x108, 0x00008002),
       "  [100h] 0019h Secondary PCI Express v1 lane errors 1 15"},
      {"DPC not triggered", Image().Header(0x100, 0x001D, 1, 0).Dword(0x108, 0x1F00),
       "  [100h] 001Dh Downstream Port Containment v1 not triggered"},
      {"DPC by ERR_NONFATAL", Image().Header(0x100, 0x001D, 1, 0).Dword(0x108, 0x0003),
       "  [100h] 001Dh Downstream Port Containment v1 triggered (ERR_NONFATAL)"},
      {"DPC by software", Image().Header(0x100, 0x001D, 1, 0).Dword(0x108, 0x0027),
       "  [100h] 001Dh Downstream Port Containment v1 triggered (software)"},
      {"L1 PM substates", Image().Header(0x100, 0x001E, 1, 0).Dword(0x104, 0x0000001A).Dword(0x108, 0x0000000A),
       "  [100h] 001Eh L1 PM Substates v1 supports PCI-PM_L1.1 ASPM_L1.1, enabled PCI-PM_L1.1 ASPM_L1.1"},
      {"L1 PM substates none", Image().Header(0x100, 0x001E, 1, 0),
       "  [100h] 001Eh L1 PM Substates v1 supports none, none enabled"},
      // What is enabled comes from the control register alone.
      {"L1 PM substates supported, none enabled", Image().Header(0x100, 0x001E, 1, 0).Dword(0x104, 0x0000001F),
       "  [100h] 001Eh L1 PM Substates v1 supports PCI-PM_L1.2 PCI-PM_L1.1 ASPM_L1.2 ASPM_L1.1, none enabled"},
      {"L1 PM substates enabled where none is supported", Image().Header(0x100, 0x001E, 1, 0).Dword(0x108, 0x00000005),
       "  [100h] 001Eh L1 PM Substates v1 supports none, enabled PCI-PM_L1.2 ASPM_L1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walked walked = Walk(c.image);
    ASSERT_EQ(walked.lines.size(), 1u);
    EXPECT_EQ(walked.lines[0], c.line);
  }
}

// The current size field of a resizable BAR (control bits 13-8): 1 MB to
// 8 EB, and the values above that define no size.
TEST(ExtendedChain, ResizableBarSizesUpTo8EbAndUnknownBeyond) {
  struct Case {
    unsigned field;
    const char* size;
  } cases[] = {
      {0x00, "1 MB"}, {0x09, "512 MB"}, {0x0A, "1 GB"},         {0x14, "1 TB"},         {0x1F, "2 PB"},
      {0x28, "1 EB"}, {0x2B, "8 EB"},   {0x2C, "unknown size"}, {0x3E, "unknown size"}, {0x3F, "unknown size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Walked walked = Walk(Image().Header(0x100, 0x0015, 1, 0).Dword(0x108, c.field << 8));
    ASSERT_EQ(walked.lines.size(), 1u);
    EXPECT_EQ(walked.lines[0], std::string("  [100h] 0015h Resizable BAR v1 BAR 0 ") + c.size);
  }
}

// A capability near the end of the space: a field its decoder would read
// past FFFh is not read (a read there would wrap to the first bytes of the
// space, or of the function), and the line says so after what was decoded.
TEST(ExtendedChain, FieldsBeyondFFFhAreNotRead) {
  struct Case {
    const char* name;
    uint16_t at;  // the capability's offset, reached from 100h
    uint16_t id;
    Image image;
    const char* line;
  };
  Image endOfSpace;  // all ones in the last dwords, as a window gives for nothing
  for (uint16_t offset = 0xFE0; offset < 0x1000; offset += 4) endOfSpace.Dword(offset, 0xFFFFFFFF);
  const Case cases[] = {
      {"AER", 0xFFC, 0x0001, endOfSpace, "  [FFCh] 0001h Advanced Error Reporting v1 registers beyond FFFh"},
      {"AER, its correctable status beyond", 0xFF4, 0x0001, endOfSpace,
       "  [FF4h] 0001h Advanced Error Reporting v1 registers beyond FFFh"},
      {"serial number", 0xFFC, 0x0003, endOfSpace, "  [FFCh] 0003h Device Serial Number v1 registers beyond FFFh"},
      {"serial number, its high dword beyond", 0xFF8, 0x0003, endOfSpace,
       "  [FF8h] 0003h Device Serial Number v1 registers beyond FFFh"},
      {"vendor-specific", 0xFFC, 0x000B, endOfSpace, "  [FFCh] 000Bh Vendor-Specific v1 registers beyond FFFh"},
      {"ACS", 0xFFC, 0x000D, endOfSpace, "  [FFCh] 000Dh Access Control Services v1 registers beyond FFFh"},
      {"ARI", 0xFFC, 0x000E, endOfSpace,
       "  [FFCh] 000Eh Alternative Routing-ID Interpretation v1 registers beyond FFFh"},
      {"SR-IOV", 0xFF0, 0x0010, endOfSpace, "  [FF0h] 0010h Single Root I/O Virtualization v1 registers beyond FFFh"},
      {"resizable BAR, the second BAR's registers beyond", 0xFF0, 0x0015,
       Image().Dword(0xFF4, 0x00000010).Dword(0xFF8, 0x00000040),
       "  [FF0h] 0015h Resizable BAR v1 BAR 0 1 MB of 1 MB-1 MB, registers beyond FFFh"},
      {"LTR", 0xFFC, 0x0018, endOfSpace, "  [FFCh] 0018h Latency Tolerance Reporting v1 registers beyond FFFh"},
      {"secondary PCIe", 0xFF8, 0x0019, endOfSpace, "  [FF8h] 0019h Secondary PCI Express v1 registers beyond FFFh"},
      {"DPC", 0xFF8, 0x001D, endOfSpace, "  [FF8h] 001Dh Downstream Port Containment v1 registers beyond FFFh"},
      {"L1 PM substates", 0xFF8, 0x001E, endOfSpace, "  [FF8h] 001Eh L1 PM Substates v1 registers beyond FFFh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = c.image;
    image.Header(0x100, 0x0004, 1, c.at).Header(c.at, c.id, 1, 0);
    const Walked walked = Walk(image);
    ASSERT_EQ(walked.lines.size(), 2u);
    EXPECT_EQ(walked.lines[1], c.line);
  }
  // A field that still fits is read: the last word of the space.
  const Walked fits =
      Walk(Image().Header(0x100, 0x0004, 1, 0xFF8).Header(0xFF8, 0x000D, 1, 0).Dword(0xFFC, 0x00050000));
  ASSERT_EQ(fits.lines.size(), 2u);
  EXPECT_EQ(fits.lines[1], "  [FF8h] 000Dh Access Control Services v1 enabled SrcValid ReqRedir");
}

// An AER line with every status bit set is about 450 bytes: it goes on in
// lines of its own, broken between words, and nothing of it is lost.
TEST(ExtendedChain, AnAerLineTooLongForOneLineIsContinued) {
  std::string want = "  [100h] 0001h Advanced Error Reporting v2 uncorrectable";
  const std::map<unsigned, std::string> uncorrectable = {
      {4, "DLP"},       {5, "SDES"},  {12, "TLP"},     {13, "FCP"},  {14, "CmpltTO"},  {15, "CmpltAbrt"},
      {16, "UnxCmplt"}, {17, "RxOF"}, {18, "MalfTLP"}, {19, "ECRC"}, {20, "UnsupReq"}, {21, "ACSViol"}};
  const std::map<unsigned, std::string> correctable = {{0, "RxErr"},    {6, "BadTLP"},   {7, "BadDLLP"},
                                                       {8, "Rollover"}, {12, "Timeout"}, {13, "AdvNonFatalErr"}};
  for (unsigned bit = 0; bit < 32; ++bit) {
    want += " " + (uncorrectable.count(bit) ? uncorrectable.at(bit) : "bit " + std::to_string(bit));
  }
  want += ", correctable";
  for (unsigned bit = 0; bit < 32; ++bit) {
    want += " " + (correctable.count(bit) ? correctable.at(bit) : "bit " + std::to_string(bit));
  }
  const Image image = Image().Header(0x100, 0x0001, 2, 0).Dword(0x104, 0xFFFFFFFF).Dword(0x110, 0xFFFFFFFF);
  testing::FakeMachine machine(ConfigMechanism::One, {});
  Program program(machine.platform);
  program.output.BindToStandardOutput();
  Pager pager(program, -1000);
  Line line(pager);
  const ExtendedSource source = image.Source();
  ExtendedWalk walk(source);
  ExtendedCapability capability{};
  ASSERT_TRUE(walk.Next(capability));
  ExtendedCapabilityLine(source, capability, line);
  line.End();
  const std::string& out = machine.system.standardOutput;
  std::string joined;
  unsigned lines = 0;
  for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines) {
    const std::string part = out.substr(at, end - at);
    EXPECT_LE(part.size(), 255u);
    if (lines == 0) {
      joined = part;
      continue;
    }
    ASSERT_EQ(part.compare(0, 4, "    "), 0) << part;
    ASSERT_NE(part[4], ' ') << part;
    joined += " " + part.substr(4);
  }
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(joined, want);
}

TEST(ExtendedChain, NamesFromThePciSigList) {
  struct Case {
    uint16_t id;
    const char* name;
  } cases[] = {
      {0x0001, "Advanced Error Reporting"},      {0x0002, "Virtual Channel"},
      {0x0003, "Device Serial Number"},          {0x0004, "Power Budgeting"},
      {0x0005, "Root Complex Link Declaration"}, {0x0009, "Virtual Channel"},
      {0x000F, "Address Translation Services"},  {0x0013, "Page Request Interface"},
      {0x001B, "Process Address Space ID"},      {0x001F, "Precision Time Measurement"},
      {0x0023, "Designated Vendor-Specific"},    {0x002E, "Data Object Exchange"},
      {0x0000, "Extended Capability"},           {0x0006, "Extended Capability"},
      {0x0101, "Extended Capability"},           {0xFFFF, "Extended Capability"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Text(ExtendedCapabilityName(c.id)).Data(), c.name) << std::hex << c.id;
}

}  // namespace
}  // namespace ferro
