// The PCI configuration mechanism a chipset answers to: none, 1 (address
// and data port) or 2 (key, forward register and the C000h window). The
// detection finds it; the simulated chipset offers it.
#ifndef FERRO_RUN_CONFIG_MECHANISM_H
#define FERRO_RUN_CONFIG_MECHANISM_H

#include <stdint.h>

namespace ferro {

// The value is the mechanism's number, as the program writes it.
enum class ConfigMechanism : uint8_t { None = 0, One = 1, Two = 2 };

constexpr unsigned MechanismNumber(ConfigMechanism mechanism) { return static_cast<unsigned>(mechanism); }

}  // namespace ferro

#endif
