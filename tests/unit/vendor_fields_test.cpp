// The field readers of the vendor list: numbers, names, revision ranges and
// the failure message of a malformed number.
#include <gtest/gtest.h>

#include <string>

#include "run/program.h"
#include "tests/support/fake_platform.h"
#include "vendors/list_fields.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::ProgramEnded;

constexpr long kFails = -1;

struct Reader {
  FakeMachine machine{ConfigMechanism::None, {}};
  Program program{machine.platform};

  // The value read, or kFails when the program ended (status 0 expected).
  template <typename Parse>
  long Read(const char* line, Parse parse) {
    try {
      return static_cast<long>(parse(program, Text(line)));
    } catch (const ProgramEnded& end) {
      EXPECT_EQ(end.status, 0) << line;
      return kFails;
    }
  }
  const std::string& Written() const { return machine.console.screen; }
};

struct NumberCase {
  const char* line;  // leading spaces already removed, as the reader hands it
  long want;         // kFails: the failure message and the end
};

TEST(ListNumber, ReadsHexWithHAndDecimalEndedBySpaceOrLineEnd) {
  const NumberCase cases[] = {
      {"LREV=04", 4},
      {"VENDOR=0E11h W: Compaq", 0x0E11},
      {"DEVICE=0001 W: PCI Ethernet Adapter", 1},  // decimal ended by a space
      {"MAX=3Fh", 0x3F},
      {"CSUM=0000h", 0},
      {"CSUM=FFFFh", 0xFFFF},
      {"MAX= 5", 0},  // a space right after "=": nothing collected, value 0
      {"MAX=12", 12},
      {"DEVICE=65535 W: x", 65535},
      {"VENDOR=1000h W: Name with h and 99", 0x1000},  // the first stop decides
      {"DEVICE=0406h=0001h", 0x0406},                  // only the first "=" counts
  };
  for (const NumberCase& c : cases) {
    Reader r;
    EXPECT_EQ(r.Read(c.line, ParseListNumber), c.want) << c.line;
    EXPECT_EQ(r.Written(), "") << c.line;
  }
}

TEST(ListNumber, MalformedNumbersEndTheProgramWithTheLine) {
  const char* const lines[] = {
      "LREV=4",              // fewer than two characters after "="
      "MAX=h",               // likewise
      "MAX=",                // nothing at all
      "MAX=hh",              // "h" with no digit before it
      "MAX=3F",              // hexadecimal without its "h"
      "VENDOR=10ech W: x",   // lower-case hexadecimal
      "VENDOR=10EC: x",      // other text right after the digits
      "VENDOR 1000h W: x",   // no "=" on the line
      "DEVICE=0A01 W: x",    // a letter in a number ended by a space
      "LREV=0A4",            // a letter in a number ended by a digit
      "VENDOR=10000h W: x",  // above 65535
      "DEVICE=65536 W: x",
      "VENDOR=10G0h W: x",  // G, the letter after F, is no hex digit
      "MAX=Gh",
  };
  for (const char* line : lines) {
    Reader r;
    EXPECT_EQ(r.Read(line, ParseListNumber), kFails) << line;
    EXPECT_EQ(r.Written(), std::string("ERROR in Vendor.PCI, ") + line + "\r\n");
  }
}

TEST(ListNumber, MessageIsWrittenWhateverNoScreenSaysAndToRedirectedOutput) {
  Reader r;
  r.program.settings.noScreen = true;
  r.program.output.BindToStandardOutput();
  EXPECT_EQ(r.Read("MAX=3F", ParseListNumber), kFails);
  EXPECT_EQ(r.machine.system.standardOutput, "ERROR in Vendor.PCI, MAX=3F\r\n");
}

TEST(ListByte, OneByteFieldsRejectValuesAbove255) {
  const NumberCase cases[] = {
      {"MAX=FFh", 255},     {"LREV=04", 4},       {"MAX=00h", 0},     {"LREV=255", 255},
      {"MAX=100h", kFails}, {"LREV=256", kFails}, {"MAX=3F", kFails},
  };
  for (const NumberCase& c : cases) {
    Reader r;
    EXPECT_EQ(r.Read(c.line, ParseListByte), c.want) << c.line;
    if (c.want == kFails) {
      EXPECT_EQ(r.Written(), std::string("ERROR in Vendor.PCI, ") + c.line + "\r\n");
    }
  }
}

TEST(ListName, TakenAfterTheFirstWWhenAColonFollows) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"DEVICE=0001 W: PCI Ethernet Adapter", "PCI Ethernet Adapter"},
      // The first W begins "Wide": no name at all.
      {"DEVICE=0001h: DAC960P Wide-SCSI Hostadapter with RAID", ""},
      {"VENDOR=1234h W:", ""},
      {"VENDOR=1234h W:  Word  ", "Word  "},  // trailing spaces stay
      {"VENDOR=1234h W:Tight", "Tight"},
      {"VENDOR=1234h W: Western Digital W: x", "Western Digital W: x"},
      {"VENDOR=1234h WX: Name", ""},
      {"VENDOR=1234h W", ""},  // a W that is the line's last character is none
      {"VENDOR=1234h", ""},
      {"", ""},
      {"REV=00h-0Fh W: 53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)",
       "53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)"},
      {"VENDOR=1234h W: \x81"
       "ber\tTab",
       "\x81"
       "ber\tTab"},  // bytes as they are
  };
  for (const auto& c : cases) {
    Text name("left over");
    ParseListName(Text(c.line), name);
    EXPECT_EQ(std::string(name.Data()), c.want) << c.line;
  }
}

TEST(ListName, LeavesTheLineUnchanged) {
  const Text line("VENDOR=1234h W:  Name ");
  Text name;
  ParseListName(line, name);
  EXPECT_TRUE(line.Equals("VENDOR=1234h W:  Name "));
}

TEST(RevRange, LowerAfterEqualsUpperAfterTheFirstDash) {
  struct Case {
    const char* line;
    int lower;
    int upper;
  } cases[] = {
      {"REV=00h-0Fh W: 53C825 PCI-SCSI I/O Processor (FAST-WIDE-SCSI)", 0x00, 0x0F},
      {"REV=20h-FFh W: 53C825?? PCI-SCSI I/O Processor", 0x20, 0xFF},
      {"REV=05h W: PCI to ISA", 0x05, 0x05},  // no dash: one revision
      {"REV=10h-05h W: inverted", 0x10, 0x05},
  };
  for (const auto& c : cases) {
    Reader r;
    const RevRange range = ParseRevRange(r.program, Text(c.line));
    EXPECT_EQ(range.lower, c.lower) << c.line;
    EXPECT_EQ(range.upper, c.upper) << c.line;
  }
}

TEST(RevRange, FailureNamesTheTextTheBoundWasReadFrom) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {
      // A dash in the name stands for the range's dash.
      {"REV=05h W: PCI-to-ISA", "=to-ISA"},
      {"REV=20h-100h W: x", "=100h W: x"},
      {"REV=100h-1FFh W: x", "REV=100h-1FFh W: x"},
      {"REV=5-6 W: x", "REV=5-6 W: x"},  // a decimal lower bound ended by "-"
  };
  for (const auto& c : cases) {
    Reader r;
    EXPECT_EQ(r.Read(c.line, [](Program& p, const Text& t) { return ParseRevRange(p, t).lower; }), kFails);
    EXPECT_EQ(r.Written(), std::string("ERROR in Vendor.PCI, ") + c.shown + "\r\n") << c.line;
  }
}

TEST(ListLineKind, FirstCharacterDecidesAndABlankLineIsAComment) {
  EXPECT_EQ(ListLineKind(Text("DEvice=0406h")), 'D');
  EXPECT_EQ(ListLineKind(Text("VENDOR=1000h")), 'V');
  EXPECT_EQ(ListLineKind(Text("")), ';');
}

}  // namespace
}  // namespace ferro
