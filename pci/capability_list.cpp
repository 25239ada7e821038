// The walk keeps one bit per dword of the space it has been to, so that a loop ends it.
#include "pci/capability_list.h"

#include "pci/pci_registers.h"

namespace ferro {

namespace {

// A pointer's two low bits are not part of it.
constexpr uint8_t kPointerMask = 0xFC;

}  // namespace

void WalkCapabilities(const CapturedSpace& space, CapabilityList& list) {
  list.count = 0;
  list.end = ListEnd::Complete;
  list.pointer = 0;
  if (!space.Holds(kStatusOffset, 2) || (space.Word(kStatusOffset) & kStatusCapabilityList) == 0) return;
  uint8_t pointerRegister = 0;
  switch (space.Byte(kHeaderTypeOffset) & kHeaderLayoutMask) {
    case 0x00:
    case kHeaderBridge:
      pointerRegister = kCapabilityPointerOffset;
      break;
    case kHeaderCardBus:
      pointerRegister = kCardBusCapabilityPointerOffset;
      break;
    default:
      return;  // a layout without a known place for the pointer
  }
  if (!space.Holds(pointerRegister, 1)) {
    list.end = ListEnd::PointerNotRead;
    list.pointer = pointerRegister;
    return;
  }
  // One bit per dword of the space: where the walk has been.
  uint8_t seen[kConfigImageBytes / 4 / 8] = {};
  uint8_t pointer = static_cast<uint8_t>(space.Byte(pointerRegister) & kPointerMask);
  while (pointer != 0) {
    ListEnd end = ListEnd::Complete;
    const unsigned dword = pointer / 4u;
    if (list.count == kMaxCapabilities) {
      end = ListEnd::TooManyEntries;
    } else if (pointer < kFirstCapabilityOffset) {
      end = ListEnd::BelowHeader;
    } else if (pointer >= space.readLimit) {
      end = ListEnd::BeyondReadLimit;
    } else if ((seen[dword / 8] & (1u << (dword % 8))) != 0) {
      end = ListEnd::Loop;
    }
    if (end != ListEnd::Complete) {
      list.end = end;
      list.pointer = pointer;
      return;
    }
    seen[dword / 8] = static_cast<uint8_t>(seen[dword / 8] | (1u << (dword % 8)));
    list.offsets[list.count] = pointer;
    list.ids[list.count] = space.Byte(pointer + kCapabilityIdOffset);
    ++list.count;
    pointer = static_cast<uint8_t>(space.Byte(pointer + kCapabilityNextOffset) & kPointerMask);
  }
}

uint8_t FindCapability(const CapturedSpace& space, uint8_t id) {
  CapabilityList list;
  WalkCapabilities(space, list);
  for (unsigned i = 0; i < list.count; ++i) {
    if (list.ids[i] == id) return list.offsets[i];
  }
  return 0;
}

}  // namespace ferro
