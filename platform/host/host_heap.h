// The heap of the builds on a host (Linux and the simulated PC): the C
// library's, zero-filled, with the policy for a request that cannot be met,
// and an optional limit on the records it hands out, which the simulated PC
// sets (--records).
#ifndef FERRO_PLATFORM_HOST_HOST_HEAP_H
#define FERRO_PLATFORM_HOST_HOST_HEAP_H

#include "platform/host/host_system.h"
#include "platform/platform.h"

namespace ferro::host {

class HostHeap final : public Heap {
 public:
  // At most `limit` requests succeed (-1: no limit); `records`, when given,
  // counts the requests that did.
  explicit HostHeap(HostSystem& system, long limit = -1, unsigned long* records = nullptr)
      : system_(system), limit_(limit), records_(records != nullptr ? *records : ownCount_) {}
  void ReturnNullOnFailure() override { nullOnFailure_ = true; }
  void* Allocate(size_t bytes) override;
  // calloc, outside the record limit.
  void* AllocateWorkspace(size_t bytes) override;

 private:
  HostSystem& system_;
  long limit_;
  unsigned long ownCount_ = 0;
  unsigned long& records_;
  bool nullOnFailure_ = false;
};

}  // namespace ferro::host

#endif
