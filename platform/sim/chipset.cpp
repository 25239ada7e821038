// The simulated chipset answering the configuration ports: mechanism 1
// (0CF8h/0CFCh), mechanism 2 (key, forward register and the C000h window)
// or none.
#include "platform/sim/chipset.h"

#include "pci/pci_registers.h"

namespace ferro::sim {

namespace {
constexpr uint16_t kWindowFirst = kConfigWindowBase;
constexpr uint16_t kWindowLast = kConfigWindowBase + kConfigWindowSize - 1;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
}  // namespace

uint32_t Chipset::ConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) const {
  const auto found = functions_.find(FunctionAddress{bus, device, function});
  if (found == functions_.end()) return kAllOnes;
  const ConfigBytes& bytes = found->second;
  const unsigned base = offset & 0xFCu;
  return static_cast<uint32_t>(bytes[base]) | (static_cast<uint32_t>(bytes[base + 1]) << 8) |
         (static_cast<uint32_t>(bytes[base + 2]) << 16) | (static_cast<uint32_t>(bytes[base + 3]) << 24);
}

bool Chipset::IsConfigDataPort(uint16_t port) const {
  return port == kConfigDataPort || (port >= kWindowFirst && port <= kWindowLast);
}

uint8_t Chipset::In8(uint16_t port) {
  switch (mechanism_) {
    case ConfigMechanism::One:
      if (port >= kConfigAddressPort && port <= kConfigAddressPort + 3) {
        return static_cast<uint8_t>(address_ >> (8 * (port - kConfigAddressPort)));
      }
      return 0xFF;
    case ConfigMechanism::Two:
      if (port == kConfigKeyPort) return key_;
      if (port == kConfigForwardPort) return forward_;
      return 0xFF;
    case ConfigMechanism::None:
      break;
  }
  return 0xFF;
}

uint32_t Chipset::In32(uint16_t port) {
  switch (mechanism_) {
    case ConfigMechanism::One:
      if (port == kConfigDataPort && (address_ & kConfigEnable) != 0) {
        return ConfigDword(static_cast<uint8_t>(address_ >> 16), static_cast<uint8_t>((address_ >> 11) & 0x1F),
                           static_cast<uint8_t>((address_ >> 8) & 0x07), static_cast<uint8_t>(address_ & 0xFC));
      }
      return kAllOnes;
    case ConfigMechanism::Two:
      if (port >= kWindowFirst && port <= kWindowLast && (key_ & 0xF0) != 0) {
        return ConfigDword(forward_, static_cast<uint8_t>((port >> 8) & 0x0F), static_cast<uint8_t>((key_ >> 1) & 0x07),
                           static_cast<uint8_t>(port & 0xFC));
      }
      return kAllOnes;
    case ConfigMechanism::None:
      break;
  }
  return kAllOnes;
}

void Chipset::Out8(uint16_t port, uint8_t value) {
  if (mechanism_ != ConfigMechanism::Two) return;
  if (port == kConfigKeyPort) key_ = value;
  if (port == kConfigForwardPort) forward_ = value;
}

void Chipset::Out32(uint16_t port, uint32_t value) {
  if (mechanism_ == ConfigMechanism::One && port == kConfigAddressPort) address_ = value;
}

}  // namespace ferro::sim
