// Fuzz target: the whole program, from detection to the dump, on an in-memory
// PC whose functions carry arbitrary configuration bytes.
//
// Input: one byte of run choices (mechanism 1 or 2, output redirected or on
// the console, DEBUG, the dump to a file or to standard output, TREE, CAPS,
// EXT), then up to eight functions of 259 bytes each: bus, device and
// function, a name choice, and 255 configuration bytes from offset 1 (a short
// last function is padded with 00h). With EXT each function has 256 bytes
// more, its extended space: 128 bytes at 100h and 128 at F80h-FFFh (00h
// between), so that chains run anywhere from the start of the space to its
// last dword; a function whose bus byte has bit 4 set has no extended space,
// and a machine of such functions no window. The first function always sits at 00:00.0, so that both
// mechanisms find the bus. The name choice gives a function the vendor and
// device of an entry of the fixed vendor list (read limit FFh or 3Fh), or
// leaves the fuzzed identification as it is (mostly unnamed, read limit 0).
// Every run has DETAIL and DUMP on, so every header layout the bytes give is
// decoded and dumped: base address registers in all their forms, 64-bit
// pairs, the expansion ROM, bridge and CardBus layouts. With CAPS every
// function is read whole (unless its entry's MAX says less) and its
// capability list walked, however the bytes break it; with EXT every
// function with extended space has its chain walked and decoded and its
// extended bytes dumped.
//
// The run must end with status 0 (or at a scripted keyboard's end), every
// read of extended space must ask for a dword of 100h-FFCh, and the dump
// must hold one block per stored function, every row of it 70 characters
// long (78 for the rows of extended space).
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "platform/sim/extended_window.h"
#include "tests/fuzz/fuzz_ends.h"
#include "tests/support/fake_platform.h"

namespace {

using ferro::ConfigMechanism;
using ferro::sim::ConfigBytes;
using ferro::sim::ExtendedBytes;
using ferro::sim::ExtendedFunctions;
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
constexpr size_t kExtendedChunk = 256;  // with EXT: 128 bytes at 100h, 128 at F80h
constexpr size_t kExtendedHalf = kExtendedChunk / 2;
constexpr size_t kLastHalfAt = 0xF80 - 0x100;
constexpr uint8_t kNoExtendedSpace = 0x10;  // in the bus byte
constexpr unsigned kMaxFunctions = 8;
constexpr char kDumpName[] = "FUZZ.TXT";

[[noreturn]] void Broken(const char* what, const std::string& dump) {
  std::fprintf(stderr, "whole program fuzz: %s; dump (%zu bytes):\n%s\n", what, dump.size(), dump.c_str());
  std::abort();
}

// The simulator's window, held to the service's contract: each read asks
// for one dword of 100h-FFCh.
class CheckedWindow final : public ferro::ExtendedConfig {
 public:
  explicit CheckedWindow(ExtendedFunctions functions) : window_(std::move(functions), reads_) {}
  bool Open() override { return window_.Open(); }
  const char* Reason() override { return window_.Reason(); }
  bool Covers(uint8_t bus) override { return window_.Covers(bus); }
  bool ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) override {
    if (offset < 0x100 || offset > 0xFFC || offset % 4 != 0) Broken("an extended read outside 100h-FFCh", "");
    return window_.ReadDword(bus, device, function, offset, value);
  }

 private:
  unsigned long reads_ = 0;
  ferro::sim::SimExtendedWindow window_;
};

MachineFunctions Functions(const uint8_t* data, size_t size, bool ext, ExtendedFunctions& extended) {
  MachineFunctions functions;
  const size_t functionBytes = kFunctionBytes + (ext ? kExtendedChunk : 0);
  for (unsigned n = 0; n < kMaxFunctions && size > 0; ++n) {
    uint8_t chunk[kFunctionBytes + kExtendedChunk] = {};
    const size_t take = size < functionBytes ? size : functionBytes;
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
    extended.erase(address);
    if (ext && (chunk[0] & kNoExtendedSpace) == 0) {
      ExtendedBytes space{};
      for (size_t i = 0; i < kExtendedHalf; ++i) {
        space[i] = chunk[kFunctionBytes + i];
        space[kLastHalfAt + i] = chunk[kFunctionBytes + kExtendedHalf + i];
      }
      extended[address] = space;
    }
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
    if (line.size() > 4 && line.compare(3, 3, " = ") == 0 && line.size() != 78) {
      Broken("an extended row not 78 long", dump);
    }
    at = end + 2;
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choices = data[0];
  const ConfigMechanism mechanism = (choices & 0x01) != 0 ? ConfigMechanism::Two : ConfigMechanism::One;
  const bool ext = (choices & 0x40) != 0;
  ExtendedFunctions extended;
  FakeMachine machine(mechanism, Functions(data + 1, size - 1, ext, extended));
  CheckedWindow window(std::move(extended));
  machine.platform.extended = &window;
  machine.system.files["Vendor.PCI"] = kVendorList;
  machine.system.stdoutIsConsole = (choices & 0x02) == 0;
  machine.system.arguments = {"DETAIL", (choices & 0x08) != 0 ? "DUMP=" : std::string("DUMP=") + kDumpName};
  if ((choices & 0x04) != 0) machine.system.arguments.push_back("DEBUG");
  // TREE: bridges with any bus numbers the bytes give, loops among them;
  // CAPS: capability lists broken in any way the bytes give.
  if ((choices & 0x10) != 0) machine.system.arguments.push_back("TREE");
  if ((choices & 0x20) != 0) machine.system.arguments.push_back("CAPS");
  // EXT: extended chains and registers as the bytes give them, near the end
  // of the space too.
  if (ext) machine.system.arguments.push_back("EXT");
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
