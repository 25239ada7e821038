// The simulated window: buses 00-FF, the dwords of the functions with
// extended space, all ones for any other function, each read counted.
#include "platform/sim/extended_window.h"

namespace ferro::sim {

bool SimExtendedWindow::Covers(uint8_t bus) {
  (void)bus;
  return !functions_.empty();
}

bool SimExtendedWindow::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) {
  ++reads_;
  value = 0xFFFFFFFFu;
  const auto found = functions_.find(FunctionAddress{bus, device, function});
  const unsigned at = offset & 0xFFCu;
  if (found == functions_.end() || at < kExtendedFirst) return true;
  const uint8_t* bytes = found->second.data() + (at - kExtendedFirst);
  value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

}  // namespace ferro::sim
