// A table of header layouts says which registers a header type has; each kind of register has a writer of its own.
#include "report/details.h"

#include "pci/pci_registers.h"
#include "run/keyboard.h"
#include "text/far_text.h"
#include "text/hex.h"
#include "text/name_table.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kClassCode, "  Class Code=");
FERRO_FAR_TEXT(kProgrammingInterface, "PIF=");
FERRO_FAR_TEXT(kCommandRegister, "  Command Register=");
// "Adress" and "dont" are the program's own spelling, which stored outputs
// and the users' scripts match on: kept on purpose. kIoBase's two trailing
// blanks give it the width of kMemoryBase, so that the addresses line up.
FERRO_FAR_TEXT(kMemoryBase, "  Memory Base Adr. ");
FERRO_FAR_TEXT(kNot, "not ");
FERRO_FAR_TEXT(kPrefetchable, "prefetchable, ");
// By the type field of a memory register.
FERRO_NAME_TABLE(kMemoryLocation, {0, "locate in 32 bit space."}, {1, "locate below 1 Meg."},
                 {2, "locate anywhere in 64 bit space."}, {3, "reserved."});
FERRO_FAR_TEXT(kIoBase, "  I/O Base Adress  ");
FERRO_FAR_TEXT(kExpansionRom, "  Expansion ROM Base Address =");
FERRO_FAR_TEXT(kRomLowDigits, "00");
FERRO_FAR_TEXT(kRomEnabled, "enabled.");
FERRO_FAR_TEXT(kRomDisabled, "disabled");
FERRO_FAR_TEXT(kCacheLineSize, "  PCI Master, System Cache Line Size=");
FERRO_FAR_TEXT(kDWords, "h DWords");
FERRO_FAR_TEXT(kDontCare, ", Device dont care.");
FERRO_FAR_TEXT(kLatencyTimer, "  Latency Timer=");
FERRO_FAR_TEXT(kBusClocksThen, " PCI bus clocks, ");
FERRO_FAR_TEXT(kBusClocksEnd, " PCI bus clocks.");
FERRO_FAR_TEXT(kMinGnt, "MIN_GNT=");
FERRO_FAR_TEXT(kMicrosecondsThen, " \xE6s, ");
FERRO_FAR_TEXT(kMaxLat, "MAX_LAT=");
FERRO_FAR_TEXT(kMicrosecondsEnd, " \xE6s.");

FERRO_FAR_TEXT(kNonVga, " Non ");
FERRO_FAR_TEXT(kVgaOldType, "VGA Device, old type, ");
FERRO_FAR_TEXT(kSubClass, "Sub-Class=");
FERRO_FAR_TEXT(kReservedSubClass, "Reserved, Sub-Class=");

// By base class (high byte) and sub-class (low byte).
FERRO_NAME_TABLE(kClassNames, {0x0100, "SCSI bus controller, "}, {0x0101, "IDE controller, "},
                 {0x0102, "Floppy disk controller, "}, {0x0103, "IPI bus controller, "},
                 {0x0180, "Other mass storage controller, "}, {0x0200, "Ethernet controller, "},
                 {0x0201, "Token Ring controller, "}, {0x0202, "FDDI controller, "},
                 {0x0280, "Other network controller, "}, {0x0300, "VGA compatible controller, "},
                 {0x0301, "XGA controller, "}, {0x0380, "Other display controller, "}, {0x0400, "Video device, "},
                 {0x0401, "Audio device, "}, {0x0480, "Other multimedia device, "}, {0x0500, "RAM controller, "},
                 {0x0501, "FLASH RAM controller, "}, {0x0580, "Other memory controller, "}, {0x0600, "Host bridge, "},
                 {0x0601, "ISA bridge, "}, {0x0602, "EISA bridge, "}, {0x0603, "MCA bridge, "},
                 {0x0604, "PCI-to-PCI bridge, "}, {0x0605, "PCMCIA bridge, "}, {0x0680, "Other bridge device, "});

constexpr uint8_t kLastNamedClass = 0x06;
constexpr uint8_t kVendorSpecificClass = 0xFF;

// What the header type puts where: how many base address registers, where
// the expansion ROM register lies (if anywhere), and whether 3Eh-3Fh hold
// MIN_GNT and MAX_LAT.
struct HeaderLayout {
  unsigned baseAddressCount;
  bool hasExpansionRom;
  uint8_t expansionRomOffset;
  bool hasGrantAndLatency;
};

constexpr HeaderLayout kGeneralLayout = {6, true, kExpansionRomOffset, true};
constexpr HeaderLayout kBridgeLayout = {2, true, kBridgeExpansionRomOffset, false};
constexpr HeaderLayout kCardBusLayout = {1, false, 0, false};

const HeaderLayout& LayoutOf(uint8_t headerType) {
  switch (headerType & kHeaderLayoutMask) {
    case kHeaderBridge:
      return kBridgeLayout;
    case kHeaderCardBus:
      return kCardBusLayout;
    default:
      return kGeneralLayout;
  }
}

// A register of MIN_GNT or MAX_LAT counts quarter microseconds: written as
// 5 positions with 2 decimals, " 0.00" to "63.75".
void WriteQuarterMicroseconds(Output& out, uint8_t quarters) {
  const unsigned hundredths = (quarters % 4u) * 25u;
  out.WriteDecimal(quarters / 4u, 2);
  out.Write('.');
  out.Write(static_cast<char>('0' + hundredths / 10u));
  out.Write(static_cast<char>('0' + hundredths % 10u));
}

void PrintClassLine(Output& out, const DeviceRecord& record) {
  const uint8_t* image = record.configImage;
  Text classText;
  ClassText(image[kBaseClassOffset], image[kSubClassOffset], classText);
  out.Write(kClassCode);
  out.Write(classText);
  out.Write(kProgrammingInterface);
  out.Write(HexByte(image[kProgIfOffset]));
  out.Write('h');
  out.Write(kCommandRegister);
  out.Write(HexWord(record.Word(kCommandOffset)));
  out.Write('h');
  out.LineEnd();
}

// A memory register; upper is the register holding bits 63-32 of a 64-bit
// one, or null.
void PrintMemoryLine(Output& out, unsigned index, const uint8_t* b, const uint8_t* upper) {
  out.Write(kMemoryBase);
  out.WriteDecimal(index);
  out.Write('=');
  if (upper != nullptr) {
    for (int k = 3; k >= 0; --k) out.Write(HexByte(upper[k]));
  }
  out.Write(HexByte(b[3]));
  out.Write(HexByte(b[2]));
  out.Write(HexByte(b[1]));
  out.Write(HexByte(static_cast<uint8_t>(b[0] & kMemoryAddressMask)));
  out.Write(FERRO_FAR("h "));
  if ((b[0] & kMemoryPrefetchable) == 0) out.Write(kNot);
  out.Write(kPrefetchable);
  out.Write(kMemoryLocation.NameOr((b[0] >> kMemoryTypeShift) & kMemoryTypeMask, FERRO_FAR("")));
  out.LineEnd();
}

void PrintIoLine(Output& out, unsigned index, const uint8_t* b) {
  out.Write(kIoBase);
  out.WriteDecimal(index);
  out.Write('=');
  out.Write(HexByte(b[3]));
  out.Write(HexByte(b[2]));
  out.Write(HexByte(b[1]));
  out.Write(HexByte(static_cast<uint8_t>(b[0] & kIoAddressMask)));
  out.Write('h');
  out.LineEnd();
}

void PrintBaseAddresses(Program& program, uint16_t slot, const HeaderLayout& layout) {
  Output& out = program.output;
  const DeviceRecord& record = *program.table.slots[slot];
  const uint16_t command = record.Word(kCommandOffset);
  unsigned index = 0;
  while (index < layout.baseAddressCount) {
    const uint8_t offset = static_cast<uint8_t>(kBaseAddress0Offset + 4 * index);
    const uint8_t* b = &record.configImage[offset];
    const bool memory = (b[0] & kIoSpaceIndicator) == 0;
    // A 64-bit memory register takes the next one as its upper half; the
    // last register of the layout has no next one and reads as 32-bit.
    const bool wide = memory && ((b[0] >> kMemoryTypeShift) & kMemoryTypeMask) == kMemoryType64 &&
                      index + 1 < layout.baseAddressCount;
    if (memory) {
      const uint8_t last = static_cast<uint8_t>(offset + (wide ? 7 : 3));
      if ((command & kMemorySpaceEnable) != 0 && SumConfigBytes(program.table, slot, offset, last) > 0) {
        PrintMemoryLine(out, index, b, wide ? b + 4 : nullptr);
      }
    } else if ((command & kIoSpaceEnable) != 0) {
      PrintIoLine(out, index, b);
    }
    index += wide ? 2 : 1;
  }
}

void PrintExpansionRom(Program& program, uint16_t slot, const HeaderLayout& layout) {
  if (!layout.hasExpansionRom) return;
  const uint8_t offset = layout.expansionRomOffset;
  if (SumConfigBytes(program.table, slot, offset, static_cast<uint8_t>(offset + 3)) <= 0) return;
  Output& out = program.output;
  const uint8_t* b = &program.table.slots[slot]->configImage[offset];
  out.Write(kExpansionRom);
  out.Write(HexByte(b[3]));
  out.Write(HexByte(b[2]));
  out.Write(HexByte(static_cast<uint8_t>(b[1] & kRomAddressMask)));
  out.Write(kRomLowDigits);
  out.Write(FERRO_FAR("h, "));
  out.Write((b[0] & kRomEnable) != 0 ? FarText(kRomEnabled) : FarText(kRomDisabled));
  out.LineEnd();
}

void PrintBusMaster(Output& out, const DeviceRecord& record, const HeaderLayout& layout) {
  if ((record.Word(kCommandOffset) & kBusMasterEnable) == 0) return;
  const uint8_t* image = record.configImage;
  const uint8_t cacheLineSize = image[kCacheLineSizeOffset];
  out.Write(kCacheLineSize);
  out.Write(HexByte(cacheLineSize));
  out.Write(kDWords);
  out.Write(cacheLineSize == 0 ? kDontCare : FERRO_FAR("."));
  out.LineEnd();

  out.Write(kLatencyTimer);
  out.WriteDecimal(image[kLatencyTimerOffset]);
  if (layout.hasGrantAndLatency) {
    out.Write(kBusClocksThen);
    out.Write(kMinGnt);
    WriteQuarterMicroseconds(out, image[kMinGntOffset]);
    out.Write(kMicrosecondsThen);
    out.Write(kMaxLat);
    WriteQuarterMicroseconds(out, image[kMaxLatOffset]);
    out.Write(kMicrosecondsEnd);
  } else {
    out.Write(kBusClocksEnd);
  }
  out.LineEnd();
}

}  // namespace

void ClassText(uint8_t baseClass, uint8_t subClass, Text& out) {
  out.Assign(HexByte(baseClass).c_str());
  out.Append(FERRO_FAR("h, "));
  if (baseClass == 0x00) {
    if (subClass == 0x00) out.Append(kNonVga);
    out.Append(kVgaOldType);
    return;
  }
  FarText name(nullptr);
  if (kClassNames.Find(static_cast<uint16_t>(baseClass << 8 | subClass), name)) {
    out.Append(name);
    return;
  }
  if (baseClass == kVendorSpecificClass || baseClass <= kLastNamedClass) {
    out.Append(kSubClass);
    out.Append(HexByte(subClass).c_str());
    out.Append(FERRO_FAR("h, "));
    return;
  }
  out.Append(kReservedSubClass);
  out.Append(HexByte(subClass).c_str());
  out.Append(FERRO_FAR("h "));
}

int16_t SumConfigBytes(const DeviceTable& table, uint16_t slot, uint8_t first, uint8_t last) {
  const DeviceRecord* record = table.slots[slot];
  if (record == nullptr) return 0;
  int16_t sum = 0;
  for (unsigned offset = first; offset <= last; ++offset) {
    sum = static_cast<int16_t>(sum + record->configImage[offset]);
  }
  return sum;
}

void PrintDetails(Program& program, uint16_t slot) {
  PrintDetailLines(program, slot);
  WaitAfterDetails(program);
}

void WaitAfterDetails(Program& program) {
  if (!program.outputRedirected) WaitForEnter(program);
}

void PrintDetailLines(Program& program, uint16_t slot) {
  const DeviceRecord& record = *program.table.slots[slot];
  const HeaderLayout& layout = LayoutOf(record.configImage[kHeaderTypeOffset]);
  PrintClassLine(program.output, record);
  PrintBaseAddresses(program, slot, layout);
  PrintExpansionRom(program, slot, layout);
  PrintBusMaster(program.output, record, layout);
}

}  // namespace ferro
