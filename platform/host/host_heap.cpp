// The host heap: calloc under an optional record limit; an exhausted heap
// ends the run unless the program asked for a null result.
#include "platform/host/host_heap.h"

#include <cstdio>
#include <cstdlib>

namespace ferro::host {

void* HostHeap::Allocate(size_t bytes) {
  if (limit_ < 0 || static_cast<long>(records_) < limit_) {
    void* memory = std::calloc(1, bytes);
    if (memory != nullptr) {
      ++records_;
      return memory;
    }
  }
  if (nullOnFailure_) return nullptr;
  std::fprintf(stderr, "%s: heap exhausted\n", system_.Name());
  system_.Exit(kExitHeapExhausted);
  __builtin_unreachable();  // Exit does not return; the call is virtual
}

void* HostHeap::AllocateWorkspace(size_t bytes) { return std::calloc(1, bytes); }

}  // namespace ferro::host
