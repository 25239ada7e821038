// The heap of FERRO.EXE: every byte between the end of BSS and the stack,
// handed out in order and never given back, and once a full walk asks for
// workspace the conventional memory above the data segment as well; the
// record sizes that the linker script checks the first part against.
#include "platform/dos/dos_platform.h"
#include "run/device_table.h"

extern "C" {
// The heap lies between the end of BSS and the stack (ferro.ld).
extern char __heap_start[];
extern char __heap_end[];
uint32_t ferro_big_real_mode();
// The argument on the stack (far_memory.S).
[[gnu::regparm(0), gnu::cdecl]] uint32_t ferro_grow_memory_block(uint32_t psp);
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

// The memory above the data segment, as offsets from the data segment's
// start: from 64 KB up to the end of the program's grown block. Empty until
// OpenFarMemory succeeded.
constexpr uintptr_t kAboveDataSegment = 0x10000;
uintptr_t g_farNext = 0;
uintptr_t g_farEnd = 0;
bool g_farTried = false;

uint16_t DataSegment() {
  uint16_t segment;
  asm("movw %%ds, %0" : "=r"(segment));
  return segment;
}

// Once: big real mode, then the block grown to what DOS has free. False
// where either is refused; the heap then stays inside the data segment.
bool OpenFarMemory() {
  if (g_farTried) return g_farEnd > g_farNext;
  g_farTried = true;
  if (ferro_big_real_mode() == 0) return false;
  const uint32_t paragraphs = ferro_grow_memory_block(ferro_psp_segment);
  const uint32_t top = (static_cast<uint32_t>(ferro_psp_segment) + paragraphs) * 16;
  const uint32_t bottom = static_cast<uint32_t>(DataSegment()) * 16 + kAboveDataSegment;
  if (paragraphs == 0 || top <= bottom) return false;
  g_farNext = kAboveDataSegment;
  g_farEnd = kAboveDataSegment + (top - bottom);
  return true;
}

void* Take(char*& next, size_t bytes) {
  char* memory = next;
  next += bytes;
  for (size_t i = 0; i < bytes; ++i) memory[i] = 0;
  return memory;
}

void* TakeFar(size_t bytes) {
  if (bytes > g_farEnd - g_farNext) return nullptr;
  char* next = reinterpret_cast<char*>(g_farNext);
  void* memory = Take(next, bytes);
  g_farNext = reinterpret_cast<uintptr_t>(next);
  return memory;
}

}  // namespace

void* HeapAllocate(size_t bytes) {
  bytes = (bytes + 1) & ~static_cast<size_t>(1);
  if (bytes <= HeapFree()) return Take(g_heapNext, bytes);
  if (void* far = TakeFar(bytes)) return far;
  if (g_heapNullOnFailure) return nullptr;
  FailWithReport("heap exhausted", kExitHeapExhausted);
}

void* HeapAllocateWorkspace(size_t bytes) {
  if (!OpenFarMemory()) return nullptr;
  return TakeFar((bytes + 1) & ~static_cast<size_t>(1));
}

void HeapReturnNullOnFailure() { g_heapNullOnFailure = true; }

size_t HeapFree() { return static_cast<size_t>(__heap_end - g_heapNext); }

}  // namespace ferro::dos
