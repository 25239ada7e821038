// VPHASE.EXE (and VPHASE0.EXE with the reader that the program used before):
// the vendor data phase of FERRO.EXE alone, timed in emulated time. The
// table holds the functions of the bundled machine; the phase reads the
// list from Vendor.PCI in the current directory (or from the executable)
// with NOSCREEN, as often as the argument says (default 3), and writes one
// line per run: "phase <microseconds> <bytes of the list file>", then
// "named <n>", the functions that got a device name.
#include "platform/dos/dos_platform.h"
#include "run/device_table.h"
#include "run/program.h"
#include "timer.h"
#ifdef FERRO_BENCH_REFERENCE
#include "tests/reference/vendor_list.h"
#else
#include "vendors/list_reader.h"
#include "vendors/vendor_list.h"
#endif

namespace {

ferro::dos::DosPorts g_ports;
ferro::dos::DosConsole g_console;
ferro::dos::DosHeap g_heap;
ferro::dos::DosSystem g_system;

struct Function {
  uint16_t vendor;
  uint16_t device;
  uint8_t revision;
};

// The functions of data/machines/pentium-pci.lspci.
constexpr Function kFunctions[] = {
    {0x8086, 0x122D, 0x02}, {0x8086, 0x122E, 0x02}, {0x8086, 0x1230, 0x02}, {0x5333, 0x8811, 0x00},
    {0x1000, 0x0003, 0x12}, {0x1022, 0x2000, 0x16}, {0x1011, 0x0001, 0x02}, {0x10B7, 0x5950, 0x00},
};

void Load(ferro::Program& program) {
#if defined(FERRO_BENCH_REFERENCE)
  ferro::reference::LoadVendorList(program);
#elif defined(FERRO_BENCH_LINES_ONLY)
  // Only the signature search and the line reader, every line of the file.
  ferro::System& system = program.platform.system;
  const int handle = system.OpenForReading("Vendor.PCI");
  ferro::ListReader reader(system, handle);
  if (reader.FindSignature()) {
    while (!reader.Exhausted()) reader.ReadListLine();
  }
  system.Close(handle);
#else
  ferro::LoadVendorList(program);
#endif
}

}  // namespace

extern "C" int ferro_dos_main() {
  using namespace ferro;
  Platform platform{g_ports, g_console, g_heap, g_system};
  const unsigned runs = bench::NumberArgument(g_system, 1, 3);
  bench::StartTimer();
  for (unsigned run = 0; run < runs; ++run) {
    Program program(platform);
    program.settings.noScreen = true;
    program.output.BindToStandardOutput();
    uint8_t slot = 0;
    for (const Function& f : kFunctions) {
      if (!AllocateDeviceRecord(program.table, platform.heap, slot)) break;
      DeviceRecord& record = *program.table.slots[slot];
      record.present = 1;
      record.StoreDword(0, static_cast<uint32_t>(f.vendor) | (static_cast<uint32_t>(f.device) << 16));
      record.configImage[8] = f.revision;
      ++slot;
    }
    program.table.foundCount = slot;
    const uint64_t start = bench::Now();
    Load(program);
    const uint64_t end = bench::Now();
    unsigned named = 0;
    for (int s = 0; s <= program.table.lastSlot; ++s) named += !program.table.slots[s]->deviceName.Empty();
    bench::WriteText(g_system, "phase ");
    bench::WriteNumber(g_system, bench::Microseconds(start, end));
    bench::WriteText(g_system, "\r\nnamed ");
    bench::WriteNumber(g_system, named);
    bench::WriteText(g_system, "\r\n");
  }
  bench::StopTimer();
  g_system.Exit(0);
}
