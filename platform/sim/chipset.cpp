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

unsigned PresenceBit(const FunctionAddress& address) {
  return (static_cast<unsigned>(address.bus) << 8) | ((address.device & 0x1Fu) << 3) | (address.function & 0x07u);
}
}  // namespace

Chipset::Chipset(ConfigMechanism mechanism, MachineFunctions functions)
    : mechanism_(mechanism), functions_(std::move(functions)) {
  for (const auto& [address, bytes] : functions_) {
    if (address.device <= 0x1F && address.function <= 0x07) present_.set(PresenceBit(address));
  }
}

Chipset::Chipset(const Chipset& other)
    : mechanism_(other.mechanism_),
      functions_(other.functions_),
      present_(other.present_),
      address_(other.address_),
      key_(other.key_),
      forward_(other.forward_) {}

Chipset& Chipset::operator=(const Chipset& other) {
  if (this != &other) {
    Chipset copy(other);
    *this = std::move(copy);
  }
  return *this;
}

uint32_t Chipset::ConfigDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t offset) const {
  const FunctionAddress address{bus, device, function};
  if (device > 0x1F || function > 0x07 || !present_.test(PresenceBit(address))) return kAllOnes;
  if (last_ == nullptr || lastAddress_.bus != bus || lastAddress_.device != device || lastAddress_.function != function) {
    const auto found = functions_.find(address);
    if (found == functions_.end()) return kAllOnes;
    last_ = &found->second;
    lastAddress_ = address;
  }
  const ConfigBytes& bytes = *last_;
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
      return host::MechanismOneAddress::IsRegisterByte(port) ? address_.RegisterByte(port) : 0xFF;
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
    case ConfigMechanism::One: {
      host::ConfigTarget target;
      if (!address_.DataTarget(port, target)) return kAllOnes;
      return ConfigDword(target.bus, target.device, target.function, target.offset);
    }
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
  if (mechanism_ == ConfigMechanism::One) address_.Write32(port, value);
}

}  // namespace ferro::sim
