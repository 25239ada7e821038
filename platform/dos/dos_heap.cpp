// The heap of FERRO.EXE: every byte between the end of BSS and the stack,
// handed out in order and never given back; the record sizes that the
// linker script checks it against.
#include "platform/dos/dos_platform.h"
#include "run/device_table.h"

extern "C" {
// The heap lies between the end of BSS and the stack (ferro.ld).
extern char __heap_start[];
extern char __heap_end[];
}

// The sizes the linker script checks the heap against (ferro.ld).
extern "C" __attribute__((used)) void ferro_dos_layout_symbols() {
  asm(".globl __record_size\n\t.set __record_size, %c0\n\t"
      ".globl __record_slots\n\t.set __record_slots, %c1"
      :
      : "i"(sizeof(ferro::DeviceRecord)), "i"(ferro::kTableSlots));
}

namespace ferro::dos {

namespace {

char* g_heapNext = __heap_start;
bool g_heapNullOnFailure = false;

}  // namespace

void* HeapAllocate(size_t bytes) {
  bytes = (bytes + 1) & ~static_cast<size_t>(1);
  if (bytes > HeapFree()) {
    if (g_heapNullOnFailure) return nullptr;
    FailWithReport("heap exhausted", kExitHeapExhausted);
  }
  char* memory = g_heapNext;
  g_heapNext += bytes;
  for (size_t i = 0; i < bytes; ++i) memory[i] = 0;
  return memory;
}

void HeapReturnNullOnFailure() { g_heapNullOnFailure = true; }

size_t HeapFree() { return static_cast<size_t>(__heap_end - g_heapNext); }

}  // namespace ferro::dos
