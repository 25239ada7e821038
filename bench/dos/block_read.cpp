// BLOCKRD.EXE: the floor of the vendor phase: the file named by the
// argument read from its start to its end in 1024-byte blocks through
// INT 21h, nothing looked at, timed in emulated time. Writes
// "read <microseconds> <bytes>" per run; the second argument is the number
// of runs (default 3).
#include "platform/dos/dos_platform.h"
#include "timer.h"

namespace {

ferro::dos::DosSystem g_system;
uint8_t g_block[1024];

}  // namespace

extern "C" int ferro_dos_main() {
  using namespace ferro;
  Text name("Vendor.PCI");
  if (g_system.ArgumentCount() >= 1) g_system.Argument(1, name);
  const unsigned runs = bench::NumberArgument(g_system, 2, 3);
  bench::StartTimer();
  for (unsigned run = 0; run < runs; ++run) {
    const uint64_t start = bench::Now();
    const int handle = g_system.OpenForReading(name.Data());
    if (handle < 0) {
      bench::WriteText(g_system, "cannot open the file\r\n");
      g_system.Exit(1);
    }
    uint32_t bytes = 0;
    for (;;) {
      const int count = g_system.ReadBlock(handle, g_block, sizeof g_block);
      if (count <= 0) break;
      bytes += static_cast<uint32_t>(count);
    }
    g_system.Close(handle);
    const uint64_t end = bench::Now();
    bench::WriteText(g_system, "read ");
    bench::WriteNumber(g_system, bench::Microseconds(start, end));
    bench::WriteText(g_system, " ");
    bench::WriteNumber(g_system, bytes);
    bench::WriteText(g_system, "\r\n");
  }
  bench::StopTimer();
  g_system.Exit(0);
}
