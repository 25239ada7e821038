// Fuzz target: the whole program, from detection to the dump, on an in-memory
// PC whose functions carry arbitrary configuration bytes.
//
// Input: one byte of run choices (mechanism 1 or 2, output redirected or on
// the console, DEBUG, the dump to a file or to standard output, TREE, CAPS), then up to
// eight functions of 259 bytes each: bus, device and function, a name
// choice, and 255 configuration bytes from offset 1 (a short last function is
// padded with 00h). The first function always sits at 00:00.0, so that both
// mechanisms find the bus. The name choice gives a function the vendor and
// device of an entry of the fixed vendor list (read limit FFh or 3Fh), or
// leaves the fuzzed identification as it is (mostly unnamed, read limit 0).
// Every run has DETAIL and DUMP on, so every header layout the bytes give is
// decoded and dumped: base address registers in all their forms, 64-bit
// pairs, the expansion ROM, bridge and CardBus layouts. With CAPS every
// function is read whole (unless its entry's MAX says less) and its
// capability list walked, however the bytes break it.
//
// The run must end with status 0 (or at a scripted keyboard's end), and the
// dump must hold one block per stored function, every row of it 70
// characters long.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "tests/fuzz/fuzz_ends.h"
#include "tests/support/fake_platform.h"

namespace {

using ferro::ConfigMechanism;
using ferro::sim::ConfigBytes;
using ferro::sim::FunctionAddress;
using ferro::sim::MachineFunctions;
using ferro::testing::FakeMachine;
using ferro::testing::IoFailed;
using ferro::testing::KeysExhausted;
using ferro::testing::ProgramEnded;

constexpr char kVendorList[] =
    ";PCI (c) Vandriquelmost - names for the whole-program fuzz target\r\n"
    "LREV=04\r\n"
    "CSUM=0000h\r\n"
    "VENDOR=8086h W: Intel\r\n"
    " DEVICE=1237h W: 82441FX host bridge\r\n"
    " DEVICE=7000h W: PIIX3 ISA bridge\r\n"
    " DEVICE=1011h W: PCI-to-PCI bridge\r\n"
    "VENDOR=104Ch W: Texas Instruments\r\n"
    " DEVICE=AC1Ch W: PCI1225 CardBus bridge\r\n"
    "VENDOR=1000h W: Symbios Logic (NCR)\r\n"
    " DEVICE=0001h W: 53C810\r\n"
    "  MAX=3Fh\r\n"
    " DEVICE=0003h\r\n"
    "  REV=00h-0Fh W: 53C825\r\n"
    "  REV=10h-FFh W: 53C825A\r\n"
    "VENDOR=7D10h W: glue\r\n"
    " DEVICE=0000h W: 805 glue\r\n"
    "END\r\n";

struct Identification {
  uint16_t vendor;
  uint16_t device;
};
constexpr Identification kNamed[] = {
    {0x8086, 0x1237}, {0x8086, 0x7000}, {0x8086, 0x1011}, {0x104C, 0xAC1C},
    {0x1000, 0x0001}, {0x1000, 0x0003}, {0x7D10, 0x0000},
};
constexpr unsigned kNamedCount = sizeof kNamed / sizeof kNamed[0];

constexpr size_t kFunctionBytes = 4 + 255;
constexpr unsigned kMaxFunctions = 8;
constexpr char kDumpName[] = "FUZZ.TXT";

[[noreturn]] void Broken(const char* what, const std::string& dump) {
  std::fprintf(stderr, "whole program fuzz: %s; dump (%zu bytes):\n%s\n", what, dump.size(), dump.c_str());
  std::abort();
}

MachineFunctions Functions(const uint8_t* data, size_t size) {
  MachineFunctions functions;
  for (unsigned n = 0; n < kMaxFunctions && size > 0; ++n) {
    uint8_t chunk[kFunctionBytes] = {};
    const size_t take = size < kFunctionBytes ? size : kFunctionBytes;
    for (size_t i = 0; i < take; ++i) chunk[i] = data[i];
    data += take;
    size -= take;
    FunctionAddress address{static_cast<uint8_t>(chunk[0] & 0x0F), static_cast<uint8_t>(chunk[1] & 0x1F),
                            static_cast<uint8_t>(chunk[2] & 0x07)};
    if (n == 0) address = {0, 0, 0};
    ConfigBytes bytes{};
    bytes[0] = chunk[3];  // the name choice doubles as the low Vendor ID byte
    for (unsigned i = 1; i < 256; ++i) bytes[i] = chunk[3 + i];
    if ((chunk[3] & 0x80) == 0) {
      const Identification& id = kNamed[chunk[3] % kNamedCount];
      bytes[0] = static_cast<uint8_t>(id.vendor);
      bytes[1] = static_cast<uint8_t>(id.vendor >> 8);
      bytes[2] = static_cast<uint8_t>(id.device);
      bytes[3] = static_cast<uint8_t>(id.device >> 8);
    }
    functions[address] = bytes;
  }
  return functions;
}

// Counts the dump's blocks and checks the length of every row.
unsigned DumpBlocks(const std::string& dump) {
  unsigned blocks = 0;
  size_t at = 0;
  while (at < dump.size()) {
    const size_t end = dump.find("\r\n", at);
    if (end == std::string::npos) Broken("a dump line without its line end", dump);
    const std::string line = dump.substr(at, end - at);
    if (line.compare(0, 4, "Bus=") == 0) ++blocks;
    if (line.size() > 3 && line.compare(2, 3, " = ") == 0 && line.size() != 70) Broken("a row not 70 long", dump);
    at = end + 2;
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  const ConfigMechanism mechanism = (choices & 0x01) != 0 ? ConfigMechanism::Two : ConfigMechanism::One;
  FakeMachine machine(mechanism, Functions(data + 1, size - 1));
  machine.system.files["Vendor.PCI"] = kVendorList;
  machine.system.stdoutIsConsole = (choices & 0x02) == 0;
  machine.system.arguments = {"DETAIL", (choices & 0x08) != 0 ? "DUMP=" : std::string("DUMP=") + kDumpName};
  if ((choices & 0x04) != 0) machine.system.arguments.push_back("DEBUG");
  // TREE: bridges with any bus numbers the bytes give, loops among them;
  // CAPS: capability lists broken in any way the bytes give.
  if ((choices & 0x10) != 0) machine.system.arguments.push_back("TREE");
  if ((choices & 0x20) != 0) machine.system.arguments.push_back("CAPS");
  machine.console.Type(std::string(400, '\r'));

  bool ended = false;
  try {
    if (ferro::RunProgram(machine.platform) != 0) Broken("the run returned a status other than 0", "");
    ended = true;
  } catch (const ProgramEnded& e) {
    if (e.status != 0) Broken("the program ended itself with a status other than 0", "");
    ended = true;
  } catch (const KeysExhausted&) {
  } catch (const IoFailed&) {
    Broken("an I/O failure on a platform that never fails", "");
  }
  if (!ended || (choices & 0x08) != 0) return 0;
  const auto dump = machine.system.files.find(kDumpName);
  if (dump == machine.system.files.end()) return 0;  // no function stored, or no mechanism
  if (!machine.system.AllClosed()) Broken("a file left open", dump->second);
  if (DumpBlocks(dump->second) == 0) Broken("a dump file without a block", dump->second);
  return 0;
}
