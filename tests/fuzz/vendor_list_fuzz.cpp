// Fuzz target: the whole vendor-list path, from the source bytes through
// the signature search, the line reader and the header to ApplyListBody.
//
// Any bytes in, as the file Vendor.PCI (with the progress text on) and as
// the program's own file when there is no Vendor.PCI (with NOSCREEN). The
// device table holds a few present functions, two of them the same card,
// and a spare slot. The phase must either return, with the list file closed,
// every read limit within 0-255 and nothing written but its progress text,
// or end the program with status 0 after one of its own messages.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/device_table.h"
#include "run/program.h"
#include "tests/fuzz/fuzz_ends.h"
#include "tests/support/fake_platform.h"
#include "vendors/vendor_list.h"

namespace {

using ferro::testing::FakeMachine;

[[noreturn]] void Broken(const char* what, const std::string& output) {
  std::fprintf(stderr, "vendor list fuzz: %s; output: ", what);
  for (unsigned char c : output) std::fprintf(stderr, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
  std::fprintf(stderr, "\n");
  std::abort();
}

struct Function {
  uint16_t vendor;
  uint16_t device;
  uint8_t revision;
};

// Functions named by the seeds, the glue chip, a vendor FFFFh card, and a
// second card identical to the first.
constexpr Function kFunctions[] = {
    {0x1000, 0x0001, 0x00}, {0x1000, 0x0003, 0x12}, {0x8086, 0x1237, 0x02}, {0x7D10, 0x0000, 0x00},
    {0xFFFF, 0x0140, 0x00}, {0x1069, 0x0001, 0x00}, {0x1000, 0x0001, 0x00},
};

void FillTable(ferro::Program& program) {
  ferro::DeviceTable& table = program.table;
  uint8_t slot = 0;
  for (const Function& f : kFunctions) {
    if (!AllocateDeviceRecord(table, program.platform.heap, slot)) std::abort();
    ferro::DeviceRecord& record = *table.slots[slot];
    record.present = 1;
    record.address.device = static_cast<ferro::DeviceNumber>(slot);
    record.StoreDword(0x00, static_cast<uint32_t>(f.vendor | f.device << 16));
    record.configImage[0x08] = f.revision;
    ++slot;
  }
  if (!AllocateDeviceRecord(table, program.platform.heap, slot)) std::abort();  // the spare slot
  table.foundCount = slot;
}

bool SameText(const ferro::NameText& a, const ferro::NameText& b) {
  return std::string(a.Data(), a.Length()) == std::string(b.Data(), b.Length());
}

bool StartsWith(const std::string& text, const std::string& front) { return text.compare(0, front.size(), front) == 0; }

void RunPhase(const std::string& bytes, bool asVendorFile) {
  FakeMachine machine(ferro::ConfigMechanism::One, {});
  if (asVendorFile) {
    machine.system.files["Vendor.PCI"] = bytes;
  } else {
    machine.system.files[machine.system.programPath] = bytes;
  }
  ferro::Program program(machine.platform);
  program.settings.noScreen = !asVendorFile;
  FillTable(program);

  ferro::fuzz::RunToAnEnd([&] { ferro::LoadVendorList(program); });
  // A normal return leaves nothing but the progress text and its erasure.
  const std::string& out = machine.console.screen;
  const std::string progress = asVendorFile ? " Getting Vendor and Device Info..." : "";
  const std::string erase = asVendorFile ? std::string(34, '\b') : "";
  if (!StartsWith(out, progress)) Broken("the phase did not begin with its progress text", out);
  const std::string after = out.substr(progress.size());
  if (after != erase) {
    // One of the phase's own ends: a message and a line end, nothing more.
    const bool named = StartsWith(after, "ERROR in Vendor.PCI, ");
    const bool notFound = after == "ERROR, Vendor and Device information not found.\r\n" && asVendorFile;
    if (!(named || notFound) || after.size() < 2 || after.compare(after.size() - 2, 2, "\r\n") != 0) {
      Broken("the phase wrote something other than its progress text or one message", out);
    }
    return;
  }
  if (!machine.system.AllClosed()) Broken("the list file was left open", out);
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const ferro::DeviceRecord& record = *program.table.slots[slot];
    if (record.readLimit < 0 || record.readLimit > 255) Broken("a read limit outside 0-255", out);
    if (record.present == 0 && (!record.vendorName.Empty() || record.readLimit != 0)) {
      Broken("the spare slot was named", out);
    }
  }
  // Two identical cards get the same names and limit.
  const ferro::DeviceRecord& first = *program.table.slots[0];
  const ferro::DeviceRecord& twin = *program.table.slots[6];
  if (!SameText(first.vendorName, twin.vendorName) || !SameText(first.deviceName, twin.deviceName) ||
      first.readLimit != twin.readLimit) {
    Broken("two identical cards were named differently", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RunPhase(bytes, true);
  RunPhase(bytes, false);
  return 0;
}
