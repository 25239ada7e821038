// The vendor data phase on an in-memory file layer: where the list is found,
// how it is read line by line, the header, and the names and read limits it
// gives the records of the device table.
#include "vendors/vendor_list.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "run/program.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::IoFailed;
using testing::ProgramEnded;

constexpr int kReturned = -1;
const std::string kProgress = " Getting Vendor and Device Info...";
const std::string kErase(34, '\b');
const std::string kSignatureLine = ";PCI (c) Vandriquelmost test list";

// Lines joined with the given line end, each line ended by it.
std::string Lines(std::initializer_list<std::string> lines, const std::string& end = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A list: signature, header, then the given body lines.
std::string List(std::initializer_list<std::string> body) {
  return Lines({kSignatureLine, "; a comment", "LREV=04", "CSUM=0000h"}) + Lines(body);
}

// One run of the phase on a fresh machine and table.
struct ListRun {
  FakeMachine machine{ConfigMechanism::None, {}};
  Program program{machine.platform};

  DeviceRecord& Add(uint16_t vendor, uint16_t device, uint8_t revision = 0) {
    DeviceRecord* added = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(added, nullptr);
    DeviceRecord& record = *added;
    record.StoreDword(0, static_cast<uint32_t>(vendor) | (static_cast<uint32_t>(device) << 16));
    record.configImage[8] = revision;
    return record;
  }

  void VendorPci(const std::string& text) { machine.system.files["Vendor.PCI"] = text; }
  // Whether a device entry of the list gave the record its limit.
  bool LimitListed(const DeviceRecord* record) const {
    for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
      if (program.table.slots[slot] == record) return program.table.LimitListed(slot);
    }
    return false;
  }

  // Runs the phase: kReturned when it returned, else the exit status.
  int Load() {
    try {
      LoadVendorList(program);
      return kReturned;
    } catch (const ProgramEnded& end) {
      return end.status;
    }
  }

  const std::string& Written() const { return machine.console.screen; }
};

class VendorListTest : public ::testing::Test, protected ListRun {};

std::string Name(const NameText& name) { return std::string(name.Data(), name.Length()); }

// ---- source ----

TEST_F(VendorListTest, WithoutVendorPciTheCopyInTheProgramFileIsRead) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  machine.system.files["FERRO.EXE"] = std::string("MZ\x90\x00 program image", 19) +
                                      List({"VENDOR=1234h W: Maker", " DEVICE=0001h W: Card", ";", "END"});
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "Maker");
  EXPECT_EQ(Name(r.deviceName), "Card");
  EXPECT_EQ(r.readLimit, 0xFF);
  EXPECT_EQ(Written(), kProgress + kErase);
  EXPECT_TRUE(machine.system.AllClosed());
}

TEST_F(VendorListTest, VendorPciIsPreferredToTheProgramFile) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  machine.system.files["FERRO.EXE"] = List({"VENDOR=1234h W: From the program", ";", "END"});
  VendorPci(List({"VENDOR=1234h W: From Vendor.PCI", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "From Vendor.PCI");
}

TEST_F(VendorListTest, AnUnopenableVendorPciCountsAsAbsent) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  machine.system.files["FERRO.EXE"] = List({"VENDOR=1234h W: From the program", ";", "END"});
  VendorPci(List({"VENDOR=1234h W: From Vendor.PCI", ";", "END"}));
  machine.system.unreadable["Vendor.PCI"] = true;
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "From the program");
}

TEST_F(VendorListTest, VendorPciWithoutSignatureEndsTheProgramAndTheCopyIsNotTried) {
  const std::string withoutSignature[] = {"", "no list in here\r\n", std::string(5000, 'x'),
                                          ";PCI (c) Vandriquelmos\r\nLREV=04\r\n"};
  for (const std::string& content : withoutSignature) {
    for (const bool noScreen : {false, true}) {
      ListRun t;
      DeviceRecord& r = t.Add(0x1234, 0x0001);
      t.machine.system.files["FERRO.EXE"] = List({"VENDOR=1234h W: Maker", ";", "END"});
      t.VendorPci(content);
      t.program.settings.noScreen = noScreen;
      EXPECT_EQ(t.Load(), 0);
      EXPECT_EQ(t.Written(), noScreen ? "" : kProgress + "ERROR, Vendor and Device information not found.\r\n");
      EXPECT_TRUE(r.vendorName.Empty());
      EXPECT_TRUE(t.machine.system.AllClosed());
    }
  }
}

TEST_F(VendorListTest, NeitherSourceOpensWritesFehlerAlsoWithNoScreen) {
  for (const bool noScreen : {false, true}) {
    for (const char* path : {"FERRO.EXE", ""}) {
      ListRun t;
      t.machine.system.programPath = path;  // not among the files, or unknown
      t.program.settings.noScreen = noScreen;
      EXPECT_EQ(t.Load(), 0);
      EXPECT_EQ(t.Written(), (noScreen ? "" : kProgress) + "FEHLER\r\n");
    }
  }
}

TEST_F(VendorListTest, ABlockReadErrorEndsThroughThePlatform) {
  VendorPci(List({"END"}));
  machine.system.failReads = true;
  try {
    LoadVendorList(program);
    ADD_FAILURE() << "returned";
  } catch (const IoFailed& failure) {
    EXPECT_EQ(failure.error, IoError::ListRead);
  }
}

// ---- progress text ----

TEST_F(VendorListTest, ProgressTextAndItsBackspacesGoToRedirectedOutput) {
  program.output.BindToStandardOutput();
  VendorPci(List({"END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(machine.system.standardOutput, kProgress + kErase);
  EXPECT_EQ(kProgress.size(), 34u);
  EXPECT_EQ(Written(), "");
}

TEST_F(VendorListTest, NoScreenWritesNothingOnSuccess) {
  program.settings.noScreen = true;
  VendorPci(List({"VENDOR=1234h W: Maker", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Written(), "");
}

// ---- signature search ----

TEST_F(VendorListTest, SignatureIsFoundWhereverItLies) {
  // Offsets of the list in the file: inside the first block, its last byte
  // the block's last byte, across the boundary, at the start of a block,
  // and in a last partial block.
  for (const size_t at : {size_t{0}, size_t{300}, size_t{1001}, size_t{1002}, size_t{1014}, size_t{1023}, size_t{1024},
                          size_t{2047}, size_t{2600}}) {
    ListRun t;
    DeviceRecord& r = t.Add(0x1234, 0x0001);
    t.VendorPci(std::string(at, '\0') + List({"VENDOR=1234h W: Maker", ";", "END"}));
    EXPECT_EQ(t.Load(), kReturned) << at;
    EXPECT_EQ(Name(r.vendorName), "Maker") << at;
  }
}

TEST_F(VendorListTest, TheFirstOccurrenceWinsAndAnEarlierPartialOneDoesNotHideIt) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  // A prefix of the signature that breaks off right before the real one,
  // placed across a block boundary.
  VendorPci(std::string(1010, ' ') + ";PCI (c) Vand" + List({"VENDOR=1234h W: First", ";", "END"}) +
            List({"VENDOR=1234h W: Second", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "First");
}

TEST_F(VendorListTest, NothingBeforeTheSignatureIsRead) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  VendorPci(Lines({"LREV=04", "CSUM=0000h", "VENDOR=1234h W: Before", ";", "END"}) +
            List({"VENDOR=9999h W: Other", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_TRUE(r.vendorName.Empty());
}

// ---- line reader ----

TEST_F(VendorListTest, LineEndsOfEveryKindReadTheSameLines) {
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    ListRun t;
    DeviceRecord& r = t.Add(0x1234, 0x0001);
    t.VendorPci(Lines({kSignatureLine, "LREV=04", "CSUM=0000h", "VENDOR=1234h W: Maker", " DEVICE=0001h W: Card",
                       "  MAX=3Fh", ";", "END"},
                      end));
    EXPECT_EQ(t.Load(), kReturned);
    EXPECT_EQ(Name(r.vendorName), "Maker");
    EXPECT_EQ(Name(r.deviceName), "Card");
    EXPECT_EQ(r.readLimit, 0x3F);
  }
}

TEST_F(VendorListTest, ABlankLineBetweenCrAndLfIsNotSkipped) {
  // LF CR LF: a line end, then an empty line, then the VENDOR line.
  DeviceRecord& r = Add(0x1234, 0x0001);
  VendorPci(Lines({kSignatureLine, "LREV=04", "CSUM=0000h"}) + ";\n\r\nVENDOR=1234h W: Maker\r\n;\r\nEND\r\n");
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "Maker");
}

TEST_F(VendorListTest, AnEmptyLineAfterALineEndIsKept) {
  // The empty line closes the open group, so that the VENDOR line after it
  // opens the next one; were the empty line lost, that VENDOR line would
  // close the group and be dropped.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"CR LF, then a lone LF",
       Lines({kSignatureLine, "LREV=04", "CSUM=0000h"}) + "VENDOR=1000h W: A\r\n\nVENDOR=2000h W: B\r\n;\r\nEND\r\n"},
      {"LF only, two in a row",
       Lines({kSignatureLine, "LREV=04", "CSUM=0000h"}, "\n") + "VENDOR=1000h W: A\n\nVENDOR=2000h W: B\n;\nEND\n"},
  };
  for (const Case& c : cases) {
    ListRun t;
    DeviceRecord& a = t.Add(0x1000, 0x0001);
    DeviceRecord& b = t.Add(0x2000, 0x0001);
    t.VendorPci(c.text);
    EXPECT_EQ(t.Load(), kReturned) << c.what;
    EXPECT_EQ(Name(a.vendorName), "A") << c.what;
    EXPECT_EQ(Name(b.vendorName), "B") << c.what;
  }
}

TEST_F(VendorListTest, CrLfAcrossABlockBoundaryEndsOneLine) {
  // The comment line is padded so that its CR is the block's last byte and
  // its LF the next block's first.
  for (const size_t crAt : {size_t{1022}, size_t{1023}, size_t{1024}}) {
    ListRun t;
    DeviceRecord& r = t.Add(0x1234, 0x0001);
    const std::string head = Lines({kSignatureLine, "LREV=04", "CSUM=0000h"}) + ";";
    t.VendorPci(head + std::string(crAt - head.size(), '-') + "\r\n" + Lines({"VENDOR=1234h W: Maker", ";", "END"}));
    EXPECT_EQ(t.Load(), kReturned) << crAt;
    EXPECT_EQ(Name(r.vendorName), "Maker") << crAt;
  }
}

TEST_F(VendorListTest, ALongLineKeepsItsFirst255BytesAndTheNextLineIsWhole) {
  DeviceRecord& a = Add(0x1234, 0x0001);
  DeviceRecord& b = Add(0x5678, 0x0001);
  const std::string longName(300, 'N');
  VendorPci(
      List({";" + std::string(299, 'c'), "VENDOR=1234h W: " + longName, ";", "VENDOR=5678h W: Next", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(a.vendorName), std::string(70, 'N'));  // names are cut to 70
  EXPECT_EQ(Name(b.vendorName), "Next");
}

TEST_F(VendorListTest, LeadingSpacesAreRemovedAndTabsAreNot) {
  DeviceRecord& a = Add(0x1234, 0x0001);
  DeviceRecord& b = Add(0x5678, 0x0002);
  VendorPci(List({"     VENDOR=1234h W: Spaced", ";", "\tVENDOR=5678h W: Tabbed", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(a.vendorName), "Spaced");
  EXPECT_TRUE(b.vendorName.Empty());
}

TEST_F(VendorListTest, ReadingStopsAtEnd) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  // END in the first block; the lines after it are malformed and never read.
  VendorPci(List({"VENDOR=1234h W: Maker", ";", "END", "VENDOR=12 W: bad"}) + std::string(5000, 'x'));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "Maker");
  EXPECT_EQ(machine.system.blockReads, 1u);
}

TEST_F(VendorListTest, DataEndingBeforeEndKeepsWhatWasAssigned) {
  struct Case {
    std::string tail;
    const char* device;
  } cases[] = {
      {"VENDOR=1234h W: Maker\r\n DEVICE=0001h W: Card\r\n", "Card"},
      {"VENDOR=1234h W: Maker\r\n DEVICE=0001h W: Card", "Card"},  // no line end at all
      {"VENDOR=1234h W: Maker", ""},
      {"VENDOR=1234h W: Maker\r\n DEVICE=0001h\r\n  REV=00h-0Fh W: Early", "Early"},
  };
  for (const Case& c : cases) {
    ListRun t;
    DeviceRecord& r = t.Add(0x1234, 0x0001);
    t.VendorPci(List({}) + c.tail);
    EXPECT_EQ(t.Load(), kReturned) << c.tail;
    EXPECT_EQ(Name(r.vendorName), "Maker") << c.tail;
    EXPECT_EQ(Name(r.deviceName), c.device) << c.tail;
  }
}

// ---- header ----

TEST_F(VendorListTest, HeaderNeedsBothValuesInEitherOrder) {
  struct Case {
    std::string header;
    bool names;
  } cases[] = {
      {Lines({"LREV=04", "CSUM=0000h"}), true},   {Lines({"CSUM=1234h", "; between", "LREV=04"}), true},
      {Lines({"LREV=04", "CSUM=FFFFh"}), false},  // FFFFh never completes the header
      {Lines({"LREV=FFh", "CSUM=0000h"}), false}, {Lines({"LREV=04"}), false},
      {Lines({"REV=04", "SUM=0000h"}), false},  // first letters lost
  };
  for (const Case& c : cases) {
    ListRun t;
    DeviceRecord& r = t.Add(0x1234, 0x0001);
    t.VendorPci(Lines({kSignatureLine}) + c.header + Lines({"VENDOR=1234h W: Maker", ";", "END"}));
    EXPECT_EQ(t.Load(), kReturned) << c.header;
    EXPECT_EQ(r.vendorName.Empty(), !c.names) << c.header;
    EXPECT_EQ(t.Written(), kProgress + kErase);
  }
}

TEST_F(VendorListTest, HeaderValuesAreKept) {
  VendorPci(Lines({kSignatureLine, "CSUM=0ABCh", "LREV=07", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(program.listHeader.revision, 7);
  EXPECT_EQ(program.listHeader.checksum, 0x0ABC);
}

TEST_F(VendorListTest, LinesBeforeTheHeaderIsCompleteNameNothing) {
  DeviceRecord& r = Add(0x1234, 0x0001);
  VendorPci(Lines({kSignatureLine, "LREV=04", "VENDOR=1234h W: In the header", ";", "CSUM=0000h", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_TRUE(r.vendorName.Empty());
}

TEST_F(VendorListTest, MalformedHeaderNumberEndsTheProgram) {
  VendorPci(Lines({kSignatureLine, "LREV=4", "CSUM=0000h", "END"}));
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(Written(), kProgress + "ERROR in Vendor.PCI, LREV=4\r\n");
}

// ---- assignment ----

// The group of vendor 1000h as the delivered list holds it.
std::string SymbiosGroup() {
  return Lines({"VENDOR=1000h W: Symbios Logic (NCR)", " DEVICE=0001h W: 53C810 PCI-SCSI I/O Processor (FAST-SCSI)",
                "  MAX=3Fh", " DEVICE=0002h W: 53C820 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)", " DEVICE=0003h",
                "  REV=00h-0Fh W: 53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)",
                "  REV=10h-1Fh W: 53C825A PCI-SCSI I/O Processor (ULTRA-WIDE-SCSI)",
                "  REV=20h-FFh W: 53C825?? PCI-SCSI I/O Processor", " DEVICE=0004h W: 53C815", ";"});
}

TEST_F(VendorListTest, RevisionRangesAndTheGroupsLimit) {
  struct Case {
    uint16_t device;
    uint8_t revision;
    const char* name;
  } cases[] = {
      {0x0001, 0x00, "53C810 PCI-SCSI I/O Processor (FAST-SCSI)"},
      {0x0002, 0x00, "53C820 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)"},
      {0x0003, 0x0F, "53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)"},
      {0x0003, 0x12, "53C825A PCI-SCSI I/O Processor (ULTRA-WIDE-SCSI)"},
      {0x0003, 0x25, "53C825?? PCI-SCSI I/O Processor"},
      {0x0003, 0xFF, "53C825?? PCI-SCSI I/O Processor"},
      {0x0004, 0x00, "53C815"},
  };
  for (const Case& c : cases) Add(0x1000, c.device, c.revision);
  VendorPci(List({}) + SymbiosGroup() + Lines({"END"}));
  EXPECT_EQ(Load(), kReturned);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord& r = *program.table.slots[slot];
    EXPECT_EQ(Name(r.vendorName), "Symbios Logic (NCR)");
    EXPECT_EQ(Name(r.deviceName), cases[slot].name) << slot;
    EXPECT_EQ(r.readLimit, 0x3F) << slot;  // the MAX of device 0001h stays in force
  }
}

TEST_F(VendorListTest, UnnamedDevicesAndRevisionsKeepTheirDefaults) {
  DeviceRecord& unknownDevice = Add(0x1000, 0x0099);
  DeviceRecord& noEntries = Add(0x2000, 0x0001);
  DeviceRecord& outsideRanges = Add(0x3000, 0x0001, 0x50);
  DeviceRecord& inverted = Add(0x3000, 0x0002, 0x08);
  DeviceRecord& unknownVendor = Add(0x4000, 0x0001);
  VendorPci(List({}) + SymbiosGroup() +
            Lines({"VENDOR=2000h W: No devices", ";", "VENDOR=3000h W: Ranges", " DEVICE=0001h", "  REV=00h-0Fh W: Low",
                   "  REV=60h-FFh W: High", " DEVICE=0002h", "  REV=10h-05h W: Never", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(unknownDevice.vendorName), "Symbios Logic (NCR)");
  for (const DeviceRecord* r : {&unknownDevice, &noEntries, &outsideRanges, &inverted, &unknownVendor}) {
    EXPECT_TRUE(r->deviceName.Empty());
    EXPECT_EQ(r->readLimit, 0);
    EXPECT_FALSE(LimitListed(r));  // CAPS reads these whole
  }
  EXPECT_EQ(Name(noEntries.vendorName), "No devices");
  EXPECT_EQ(Name(outsideRanges.vendorName), "Ranges");
  EXPECT_TRUE(unknownVendor.vendorName.Empty());
}

TEST_F(VendorListTest, IdenticalCardsGetTheSameNamesAndLimit) {
  DeviceRecord& a = Add(0x10B7, 0x5950);
  Add(0x8086, 0x1234);
  DeviceRecord& b = Add(0x10B7, 0x5950);
  VendorPci(List({"VENDOR=10B7h W: 3Com", " DEVICE=5950h W: 3c595", "  MAX=7Fh", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  for (const DeviceRecord* r : {&a, &b}) {
    EXPECT_EQ(Name(r->vendorName), "3Com");
    EXPECT_EQ(Name(r->deviceName), "3c595");
    EXPECT_EQ(r->readLimit, 0x7F);
    EXPECT_TRUE(LimitListed(r));  // the list's MAX holds with CAPS too
  }
}

// Two functions of one vendor, the lower device ID unnamed, the higher with a
// MAX of its own, in either slot order: the mark that the list gave the limit
// goes to the named one alone, so that CAPS keeps its MAX and reads the other
// whole.
TEST(VendorListLimits, TheListedLimitIsMarkedOnTheDeviceTheEntryNames) {
  for (const bool namedFirst : {false, true}) {
    SCOPED_TRACE(namedFirst ? "named one in the first slot" : "unnamed one in the first slot");
    ListRun run;
    DeviceRecord* named = nullptr;
    DeviceRecord* unnamed = nullptr;
    if (namedFirst) named = &run.Add(0x1000, 0x0001);
    unnamed = &run.Add(0x1000, 0x0000);
    if (!namedFirst) named = &run.Add(0x1000, 0x0001);
    run.VendorPci(List({"VENDOR=1000h W: Symbios Logic", " DEVICE=0001h W: 53C810", "  MAX=3Fh", ";", "END"}));
    ASSERT_EQ(run.Load(), kReturned);
    EXPECT_EQ(Name(named->deviceName), "53C810");
    EXPECT_EQ(named->readLimit, 0x3F);
    EXPECT_TRUE(run.LimitListed(named));
    EXPECT_TRUE(unnamed->deviceName.Empty());
    EXPECT_EQ(unnamed->readLimit, 0);
    EXPECT_FALSE(run.LimitListed(unnamed));
  }
}

// The table of ALL, grown past 129 slots: records of three vendors in turn
// over 400 slots, so that a vendor's records lie far apart and beyond slot
// 255; each gets its own names and limit.
TEST_F(VendorListTest, AGrownTableIsNamedInEverySlot) {
  ASSERT_TRUE(GrowDeviceTable(program.table, machine.heap));
  const uint16_t vendors[] = {0x8086, 0x10B7, 0x1234};
  for (unsigned slot = 0; slot < 400; ++slot) Add(vendors[slot % 3], static_cast<uint16_t>(slot % 2));
  VendorPci(List({"VENDOR=10B7h W: 3Com", " DEVICE=0001h W: odd", "  MAX=7Fh", ";", "VENDOR=8086h W: Intel",
                  " DEVICE=0000h W: even", " DEVICE=0001h W: odd", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  for (unsigned slot = 0; slot < 400; ++slot) {
    SCOPED_TRACE(slot);
    const DeviceRecord& r = *program.table.slots[slot];
    const bool odd = slot % 2 == 1;
    switch (slot % 3) {
      case 0:
        EXPECT_EQ(Name(r.vendorName), "Intel");
        EXPECT_EQ(Name(r.deviceName), odd ? "odd" : "even");
        EXPECT_EQ(r.readLimit, 0xFF);
        break;
      case 1:
        EXPECT_EQ(Name(r.vendorName), "3Com");
        EXPECT_EQ(Name(r.deviceName), odd ? "odd" : "");
        EXPECT_EQ(r.readLimit, odd ? 0x7F : 0);
        break;
      default:
        EXPECT_EQ(Name(r.vendorName), "");
        EXPECT_EQ(r.readLimit, 0);
    }
  }
}

TEST_F(VendorListTest, VendorFfffDevice0140IsNamedByTheLastGroup) {
  DeviceRecord& r = Add(0xFFFF, 0x0140);
  VendorPci(List({}) + SymbiosGroup() +
            Lines({"VENDOR=FFFFh W: Buslogic ! incompatible mode !", " DEVICE=0140h W: BT-946C SCSI-II PCI Hostadapter",
                   ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "Buslogic ! incompatible mode !");
  EXPECT_EQ(Name(r.deviceName), "BT-946C SCSI-II PCI Hostadapter");
  EXPECT_EQ(r.readLimit, 0xFF);
}

TEST_F(VendorListTest, LaterEntriesWin) {
  DeviceRecord& a = Add(0x1051, 0x0001);
  DeviceRecord& b = Add(0x5000, 0x0001, 0x08);
  VendorPci(List({"VENDOR=1051h W: Older", " DEVICE=0001h W: Old card", ";", "VENDOR=1051h W: Newer", ";",
                  "VENDOR=5000h W: Overlap", " DEVICE=0001h", "  REV=00h-0Fh W: Wide", "  MAX=1Fh",
                  "  REV=08h-08h W: Narrow", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(a.vendorName), "Newer");
  EXPECT_EQ(Name(a.deviceName), "Old card");  // the later group names no device
  EXPECT_EQ(Name(b.deviceName), "Narrow");
  EXPECT_EQ(b.readLimit, 0x1F);  // the MAX after the first range holds on
}

TEST_F(VendorListTest, ARangesOwnMaxAppliesToThatRange) {
  // The MAX line after a range that is not the device's last: the range is
  // applied only once its MAX line is read.
  DeviceRecord& r = Add(0x5000, 0x0001, 0x05);
  VendorPci(List({"VENDOR=5000h W: Maker", " DEVICE=0001h", "  REV=00h-0Fh W: Wide", "  MAX=1Fh",
                  "  REV=10h-1Fh W: Later", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.deviceName), "Wide");
  EXPECT_EQ(r.readLimit, 0x1F);
}

TEST_F(VendorListTest, DeviceEntryForms) {
  DeviceRecord& spelled = Add(0x1234, 0x0406);
  DeviceRecord& dac = Add(0x1069, 0x0001);
  DeviceRecord& decimal = Add(0x1069, 0x0002);
  VendorPci(List({"VENDOR=1234h W: Maker", " DEvice=0406h W: Odd spelling", ";", "VENDOR=1069h W: Mylex",
                  " DEVICE=0001h: DAC960P Wide-SCSI Hostadapter with RAID", " DEVICE=0002 W: PCI Ethernet Adapter", ";",
                  "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(spelled.deviceName), "Odd spelling");
  EXPECT_TRUE(dac.deviceName.Empty());  // matched, but the name field is malformed
  EXPECT_EQ(dac.readLimit, 0xFF);
  EXPECT_EQ(Name(decimal.deviceName), "PCI Ethernet Adapter");
}

TEST_F(VendorListTest, AClosingLineIsConsumedWithItsGroup) {
  struct Case {
    const char* what;
    std::string body;
    const char* vendor2;  // name of vendor 2000h afterwards
    const char* device1;  // device name of 1000h:0002h
  } cases[] = {
      {"VENDOR line right after a group",
       Lines({"VENDOR=1000h W: A", " DEVICE=0001h W: One", "  MAX=3Fh", "VENDOR=2000h W: Lost",
              " DEVICE=0002h W: Lost too", ";"}),
       "", ""},
      {"REV line after a named device's MAX",
       Lines({"VENDOR=1000h W: A", " DEVICE=0001h W: One", "  MAX=3Fh", "  REV=00h-FFh W: Closing",
              " DEVICE=0002h W: Passed over", ";", "VENDOR=2000h W: B", ";"}),
       "B", ""},
      {"comment between entries",
       Lines({"VENDOR=1000h W: A", " DEVICE=0001h W: One", ";", " DEVICE=0002h W: Passed over", ";"}), "", ""},
      {"END followed by a space is no END",
       Lines({"VENDOR=1000h W: A", " DEVICE=0001h W: One", ";", "END ", "VENDOR=2000h W: B", ";"}), "B", ""},
  };
  for (const Case& c : cases) {
    ListRun t;
    DeviceRecord& one = t.Add(0x1000, 0x0001);
    DeviceRecord& two = t.Add(0x1000, 0x0002);
    DeviceRecord& other = t.Add(0x2000, 0x0002);
    t.VendorPci(List({}) + c.body + Lines({"END"}));
    EXPECT_EQ(t.Load(), kReturned) << c.what;
    EXPECT_EQ(Name(one.deviceName), "One") << c.what;
    EXPECT_EQ(Name(two.deviceName), c.device1) << c.what;
    EXPECT_EQ(Name(other.vendorName), c.vendor2) << c.what;
    EXPECT_TRUE(other.deviceName.Empty()) << c.what;
  }
}

TEST_F(VendorListTest, VendorLineDirectlyFollowedByEnd) {
  DeviceRecord& r = Add(0x1000, 0x0001);
  VendorPci(List({"VENDOR=1000h W: Last", "END", "VENDOR=12 W: never read"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "Last");
  EXPECT_TRUE(r.deviceName.Empty());
}

TEST_F(VendorListTest, LineAfterADeviceThatFitsNoEntryClosesTheGroup) {
  struct Case {
    const char* what;
    std::string after;  // the line after " DEVICE=0001h W: One"
    const char* vendor2;
  } cases[] = {
      // The VENDOR line closes the group and is dropped with its devices,
      // which are not matched against vendor 1000h either.
      {"VENDOR", Lines({"VENDOR=2000h W: B", " DEVICE=0002h W: Not for 1000h", ";", "VENDOR=2000h W: Again", ";"}),
       "Again"},
      {"empty line", Lines({"", " DEVICE=0002h W: Not for 1000h", ";", "VENDOR=2000h W: B", ";"}), "B"},
      {"blank line", Lines({"    ", "VENDOR=2000h W: B", ";"}), "B"},
      {"other text", Lines({"Xylophone", " DEVICE=0002h W: Not for 1000h", "VENDOR=2000h W: B", ";"}), "B"},
      {"END", Lines({"END", "VENDOR=2000h W: after END", ";"}), ""},
  };
  for (const Case& c : cases) {
    ListRun t;
    DeviceRecord& one = t.Add(0x1000, 0x0001);
    DeviceRecord& two = t.Add(0x1000, 0x0002);
    DeviceRecord& other = t.Add(0x2000, 0x0002);
    t.VendorPci(List({"VENDOR=1000h W: A", " DEVICE=0001h W: One"}) + c.after + Lines({"END"}));
    EXPECT_EQ(t.Load(), kReturned) << c.what;
    EXPECT_EQ(Name(one.deviceName), "One") << c.what;
    EXPECT_EQ(one.readLimit, 0xFF) << c.what;
    EXPECT_TRUE(two.deviceName.Empty()) << c.what;
    EXPECT_EQ(Name(other.vendorName), c.vendor2) << c.what;
    EXPECT_TRUE(other.deviceName.Empty()) << c.what;
  }
}

TEST_F(VendorListTest, MalformedBodyNumbersEndTheProgramAtTheirLine) {
  struct Case {
    std::string body;
    const char* shown;
  } cases[] = {
      {Lines({"VENDOR=10ech W: x"}), "VENDOR=10ech W: x"},
      {Lines({"VENDOR=1000h W: x", " DEVICE=01F W: y"}), "DEVICE=01F W: y"},
      {Lines({"VENDOR=1000h W: x", " DEVICE=0001h W: y", "  MAX=100h"}), "MAX=100h"},
      {Lines({"VENDOR=1000h W: x", " DEVICE=0001h", "  REV=05h W: PCI-to-ISA"}), "=to-ISA"},
      {Lines({"VENDOR=1000h W: x", " DEVICE=0001h", "  REV=05h-06h W: y", "  MAX=3F"}), "MAX=3F"},
  };
  for (const Case& c : cases) {
    ListRun t;
    t.Add(0x1000, 0x0001);
    t.VendorPci(List({}) + c.body + Lines({";", "END"}));
    EXPECT_EQ(t.Load(), 0) << c.shown;
    EXPECT_EQ(t.Written(), kProgress + "ERROR in Vendor.PCI, " + c.shown + "\r\n");
  }
}

TEST_F(VendorListTest, StrayLinesOutsideAGroupArePassedOver) {
  DeviceRecord& r = Add(0x1000, 0x0001);
  VendorPci(List({" DEVICE=0001h W: Stray", "  MAX=bad", "  REV=zz", "LREV=x", "VENDOR=1000h W: A", ";", "END"}));
  EXPECT_EQ(Load(), kReturned);
  EXPECT_EQ(Name(r.vendorName), "A");
  EXPECT_TRUE(r.deviceName.Empty());
}

}  // namespace
}  // namespace ferro
