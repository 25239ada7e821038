// Mechanism 1 when a device of bus 0 answers it; else mechanism 2, when its key register holds and device 0 answers.
#include "pci/detect.h"

#include "pci/config_access.h"
#include "pci/pci_registers.h"
#include "text/far_text.h"

namespace ferro {

FERRO_FAR_PLACE constexpr char kNotEnoughMemoryForAllBytes[] = "Nicht genug Speicher, um alle Devices auszuwerten!";
const FarText kNotEnoughMemoryForAll{kNotEnoughMemoryForAllBytes};

namespace {

FERRO_FAR_TEXT(kOutOfMemory, "FEHLER, nicht genug Speicherplatz vorhanden");
// "beeindet", "realy" and "methode" are the program's own spelling, which
// stored outputs and the users' scripts match on: kept on purpose.
FERRO_FAR_TEXT(kProgramEnds, "Programm wird beeindet");
FERRO_FAR_TEXT(kTesting1, "Testing CFG methode 1, start");
FERRO_FAR_TEXT(kFirstDevice1, "Testloop, ReadPCI(0,0,0,0), Devices= 0");
FERRO_FAR_TEXT(kDevicesTail, ",0), Devices=");
FERRO_FAR_TEXT(kNoMechanism1, "No true CFG methode 1");
FERRO_FAR_TEXT(kFound1, "It is realy CFG methode 1");
FERRO_FAR_TEXT(kTesting2, "Testing CFG methode 2, Start");
FERRO_FAR_TEXT(kFirstKeyRead, "Testloop, I= 1");
FERRO_FAR_TEXT(kNoMechanism2, "No CFG methode 2");
FERRO_FAR_TEXT(kTrialRead2, " done, ReadPCI(0,0,0,0)");
FERRO_FAR_TEXT(kFound2, "It is realy CFG methode 2");
FERRO_FAR_TEXT(kNoTrueMechanism2, "No true CFG methode 2 found");

// The trace rewrites the end of its open line before each device:
// "dd,0), Devices=nn", two digits, kDevicesTail and two digits.
constexpr unsigned kDeviceTraceTail = 2 + (sizeof kDevicesTailBytes - 1) + 2;
constexpr unsigned kStabilityReads = 100;

bool IsHalfAbsent(uint16_t half) { return half == 0x0000 || half == 0xFFFF; }

// The detection reads function 0 of the devices of bus 0 only.
constexpr FunctionAddress OnBus0(DeviceNumber device) { return {BusNumber{0}, device, FunctionNumber{0}}; }

// Stores a function of bus 0 in slot FoundCount and creates the spare slot;
// false when that allocation failed.
bool StoreDetected(Program& program, DeviceNumber device, uint32_t identification) {
  DeviceTable& table = program.table;
  DeviceRecord& record = *table.slots[table.foundCount];
  record.present = 1;
  record.address = OnBus0(device);
  record.StoreDword(kVendorIdOffset, identification);
  ++table.foundCount;
  return AllocateDeviceRecord(table, program.platform.heap, table.foundCount);
}

void TestMechanism1(Program& program) {
  Output& out = program.output;
  const bool trace = program.settings.debugTrace;
  for (uint8_t device = 0; device <= 31; ++device) {
    if (trace) {
      if (device == 0) {
        out.Write(kFirstDevice1);
      } else {
        out.Backspaces(kDeviceTraceTail);
        out.WriteDecimal(device, 2);
        out.Write(kDevicesTail);
        out.WriteDecimal(program.table.foundCount, 2);
        if (device == 31) out.LineEnd();
      }
    }
    const uint32_t value = ReadConfigDword(program, OnBus0(DeviceNumber{device}), kVendorIdOffset);
    if (FunctionPresent(value) && !StoreDetected(program, DeviceNumber{device}, value)) {
      out.WriteLine(kNotEnoughMemoryForAll);
      return;
    }
  }
}

// The key register must read back the same value, with its low four bits
// clear, 101 times in a row.
bool KeyRegisterStable(Program& program) {
  PortIo& ports = program.platform.ports;
  Output& out = program.output;
  const bool trace = program.settings.debugTrace;
  const uint8_t first = ports.In8(kConfigKeyPort);
  bool failed = false;
  unsigned counter = 0;
  while (!failed && counter < kStabilityReads) {
    const uint8_t value = ports.In8(kConfigKeyPort);
    if ((value & 0x0F) != 0 || value != first) failed = true;
    ++counter;
    if (trace) {
      if (counter == 1) {
        out.Write(kFirstKeyRead);
      } else if (counter < kStabilityReads) {
        out.Backspaces(2);
        out.WriteDecimal(counter, 2);
      } else {
        out.LineEnd();
      }
    }
  }
  if (failed && trace && counter < kStabilityReads) out.LineEnd();
  return !failed;
}

void TestMechanism2(Program& program) {
  Output& out = program.output;
  const bool trace = program.settings.debugTrace;
  if (trace) out.WriteLine(kTesting2);
  if (!KeyRegisterStable(program)) {
    if (trace) out.WriteLine(kNoMechanism2);
    return;
  }
  program.configMechanism = ConfigMechanism::Two;
  if (trace) out.Write(kTrialRead2);
  const uint32_t value = ReadConfigDword(program, OnBus0(DeviceNumber{0}), kVendorIdOffset);
  if (FunctionPresent(value)) {
    if (!StoreDetected(program, DeviceNumber{0}, value)) out.WriteLine(kNotEnoughMemoryForAll);
    if (trace) out.WriteLine(kFound2);
  } else {
    program.configMechanism = ConfigMechanism::None;
    if (trace) out.WriteLine(kNoTrueMechanism2);
  }
}

}  // namespace

bool FunctionPresent(uint32_t identification) {
  const uint16_t vendor = static_cast<uint16_t>(identification & 0xFFFF);
  const uint16_t device = static_cast<uint16_t>(identification >> 16);
  return !(IsHalfAbsent(vendor) && IsHalfAbsent(device));
}

bool DetectMechanism(Program& program) {
  Output& out = program.output;
  const bool trace = program.settings.debugTrace;
  if (!AllocateDeviceRecord(program.table, program.platform.heap, 0)) {
    out.LineEnd();
    out.WriteLine(kOutOfMemory);
    out.WriteLine(kProgramEnds);
    program.platform.system.Exit(kExitNormal);
  }
  program.configMechanism = ConfigMechanism::One;
  if (trace) out.WriteLine(kTesting1);
  program.table.foundCount = 0;
  TestMechanism1(program);
  if (program.table.foundCount == 0) {
    program.configMechanism = ConfigMechanism::None;
    if (trace) out.WriteLine(kNoMechanism1);
    TestMechanism2(program);
  } else if (trace) {
    out.WriteLine(kFound1);
  }
  return program.configMechanism != ConfigMechanism::None;
}

}  // namespace ferro
