// Everything one run of the program holds: the platform it runs on, the
// output channel, the settings and the state the phases share.
#ifndef FERRO_RUN_PROGRAM_H
#define FERRO_RUN_PROGRAM_H

#include <stdint.h>

#include "platform/platform.h"
#include "run/config_mechanism.h"
#include "run/device_table.h"
#include "run/output.h"
#include "run/settings.h"

namespace ferro {

struct VendorListHeader {
  uint8_t revision = 0xFF;     // LREV
  uint16_t checksum = 0xFFFF;  // CSUM
};

// The memory-mapped configuration window, as the keyword EXT finds it.
enum class ExtendedWindow : uint8_t {
  NotOpened,  // not looked for yet
  Open,       // reads go through it
  Absent,     // the machine has none (or it cannot be reached)
  Failed,     // a read through it failed; no more are made
};

struct Program {
  explicit Program(Platform& platform_) : platform(platform_), output(platform_.console, platform_.system) {}

  Platform& platform;
  Output output;
  Settings settings;
  bool outputRedirected = false;
  ConfigMechanism configMechanism = ConfigMechanism::None;
  DeviceTable table;
  bool gluePresent = false;  // the glue chip is among the found functions
  VendorListHeader listHeader;
  ExtendedWindow extendedWindow = ExtendedWindow::NotOpened;
  // The slot at which a read of the window failed while the extended space
  // phase applied its rule: the reports end the window there; -1 for none.
  int16_t extendedEndSlot = -1;
};

}  // namespace ferro

#endif
