// The simulated PC's memory-mapped configuration window: offsets 100h-FFFh
// of the functions that a machine file gives extended rows, read through
// the extended-read service and never through the ports. Without any such
// function the simulated PC has no window.
#ifndef FERRO_PLATFORM_SIM_EXTENDED_WINDOW_H
#define FERRO_PLATFORM_SIM_EXTENDED_WINDOW_H

#include <stdint.h>

#include <array>
#include <map>

#include "platform/platform.h"
#include "platform/sim/chipset.h"

namespace ferro::sim {

// The bytes at offsets 100h-FFFh of a function with extended space.
constexpr unsigned kExtendedFirst = 0x100;
constexpr unsigned kExtendedEnd = 0x1000;
using ExtendedBytes = std::array<uint8_t, kExtendedEnd - kExtendedFirst>;
using ExtendedFunctions = std::map<FunctionAddress, ExtendedBytes>;

class SimExtendedWindow final : public ExtendedConfig {
 public:
  // reads counts every dword read through the window.
  SimExtendedWindow(ExtendedFunctions functions, unsigned long& reads)
      : functions_(std::move(functions)), reads_(reads) {}

  bool Open() override { return !functions_.empty(); }
  const char* Reason() override { return "the simulated PC has no memory-mapped configuration window"; }
  bool Covers(uint8_t bus) override;
  bool ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) override;

 private:
  ExtendedFunctions functions_;
  unsigned long& reads_;
};

}  // namespace ferro::sim

#endif
