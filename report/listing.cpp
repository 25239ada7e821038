// Every line the listing writes is counted by the pager, one each, whatever its width.
#include "report/listing.h"

#include "pci/pci_registers.h"
#include "report/caps_list.h"
#include "report/details.h"
#include "report/ext_chain.h"
#include "text/far_text.h"
#include "text/hex.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kBusHeading, "Bus Nr. ");
FERRO_FAR_TEXT(kVendorField, " Vendor=");
FERRO_FAR_TEXT(kUnknownVendor, "h -- unknown vendor");
constexpr unsigned kUnknownVendorBlanks = 18;
constexpr unsigned kVendorFieldWidth = 52;
FERRO_FAR_TEXT(kDeviceField, "     Device=");
FERRO_FAR_TEXT(kUnknownDevice, "h -- unknown device,");
constexpr unsigned kDeviceFieldWidth = 52;  // the name and its comma
FERRO_FAR_TEXT(kRevision, " Rev=");

FERRO_FAR_TEXT(kNoInterrupt, " No PCI-INT");
FERRO_FAR_TEXT(kInterruptPin, " INT ");
FERRO_FAR_TEXT(kIrq, "IRQ ");
FERRO_FAR_TEXT(kNotConnected, ", NC");
constexpr uint8_t kHighestIrq = 15;
constexpr uint8_t kHighestPin = 4;  // INT A to INT D
FERRO_FAR_TEXT(kRoutingError, "    IRQ routing Error, check setup");
FERRO_FAR_TEXT(kOtherPin, " IP=");
FERRO_FAR_TEXT(kOtherLine, "h IL=");

struct Listing {
  Program& program;
  Pager& pager;
  int16_t lastBus;
};

void PrintBusHeading(Listing& listing, BusNumber bus) {
  Output& out = listing.program.output;
  out.HighIntensity();
  out.Write(kBusHeading);
  out.Write(HexByte(Number(bus)));
  out.Write('h');
  out.LineEnd();
  listing.pager.CountLine();
  out.LowIntensity();
}

void PrintVendorField(Output& out, const DeviceRecord& record) {
  const unsigned length = record.vendorName.Length();
  if (length == 0) {
    out.Write(HexWord(record.VendorId()));
    out.Write(kUnknownVendor);
    out.Blanks(kUnknownVendorBlanks);
    return;
  }
  out.Write(record.vendorName);
  if (length < kVendorFieldWidth) out.Blanks(kVendorFieldWidth - length);
}

// The rest of line 1 and, for a pin with no line routed to it, the error
// line; both are counted.
void PrintInterrupt(Listing& listing, const DeviceRecord& record) {
  Output& out = listing.program.output;
  const uint8_t pin = record.configImage[kInterruptPinOffset];
  const uint8_t line = record.configImage[kInterruptLineOffset];
  if (pin == 0) {
    out.Write(kNoInterrupt);
    out.LineEnd();
    listing.pager.CountLine();
    return;
  }
  if (pin > kHighestPin) {
    out.Write(kOtherPin);
    out.Write(HexByte(pin));
    out.Write(kOtherLine);
    out.Write(HexByte(line));
    out.Write('h');
    out.LineEnd();
    listing.pager.CountLine();
    return;
  }
  out.Write(kInterruptPin);
  out.Write(static_cast<char>('A' + pin - 1));
  out.Write('=');
  if (line <= kHighestIrq) {
    out.Write(kIrq);
    out.WriteDecimal(line);
  } else {
    out.WriteDecimal(line);
    out.Write(kNotConnected);
  }
  out.LineEnd();
  listing.pager.CountLine();
  if (line == 0) {
    out.HighIntensity();
    out.Write(kRoutingError);
    out.LineEnd();
    listing.pager.CountLine();
    out.LowIntensity();
  }
}

void PrintDeviceLine(Listing& listing, const DeviceRecord& record) {
  Output& out = listing.program.output;
  out.Write(kDeviceField);
  const unsigned length = record.deviceName.Length();
  if (length == 0) {
    out.Write(HexWord(record.DeviceId()));
    out.Write(kUnknownDevice);
  } else {
    out.Write(record.deviceName);
    out.Write(',');
    if (length + 1 < kDeviceFieldWidth) out.Blanks(kDeviceFieldWidth - length - 1);
  }
  out.Write(kRevision);
  out.Write(HexByte(record.configImage[kRevisionIdOffset]));
  out.Write('h');
  out.LineEnd();
  listing.pager.CountLine();
}

void PrintFunction(Listing& listing, uint16_t slot) {
  Output& out = listing.program.output;
  const DeviceRecord& record = *listing.program.table.slots[slot];
  const FunctionAddress& address = record.address;
  if (Number(address.bus) > listing.lastBus) {
    listing.lastBus = Number(address.bus);
    PrintBusHeading(listing, address.bus);
  }
  out.Write(HexByte(Number(address.device)));
  out.Write(' ');
  out.Write(HexDigit(Number(address.function)));
  out.Write(kVendorField);
  PrintVendorField(out, record);
  PrintInterrupt(listing, record);
  PrintDeviceLine(listing, record);
  const Settings& settings = listing.program.settings;
  if (!settings.capabilities) {
    if (settings.detailMode) PrintDetails(listing.program, slot);
    return;
  }
  // With CAPS the capability lines follow the decode, before its wait.
  if (settings.detailMode) PrintDetailLines(listing.program, slot);
  PrintCapabilities(listing.program, slot, listing.pager);
  if (settings.extendedSpace) PrintExtendedCapabilities(listing.program, slot, listing.pager);
  if (settings.detailMode) WaitAfterDetails(listing.program);
}

}  // namespace

void ListDevices(Program& program, Pager& pager) {
  Listing listing{program, pager, -1};
  PrintExtendedWindow(program, pager);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    if (program.table.PresentRecord(slot) == nullptr) continue;
    PrintFunction(listing, static_cast<uint16_t>(slot));
  }
}

}  // namespace ferro
