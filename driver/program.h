// Everything one run of the program holds: the platform it runs on, the
// output channel, the settings and the state the phases share.
#ifndef FERRO_DRIVER_PROGRAM_H
#define FERRO_DRIVER_PROGRAM_H

#include <stdint.h>

#include "driver/output.h"
#include "driver/settings.h"
#include "pci/config_mechanism.h"
#include "pci/device_table.h"
#include "platform/platform.h"

namespace ferro {

struct VendorListHeader {
  uint8_t revision = 0xFF;     // LREV
  uint16_t checksum = 0xFFFF;  // CSUM
};

struct Program {
  explicit Program(Platform& platform_) : platform(platform_), output(platform_.console, platform_.system) {}

  Platform& platform;
  Output output;
  Settings settings;
  bool outputRedirected = false;
  ConfigMechanism configMechanism = ConfigMechanism::None;
  DeviceTable table;
  bool glueAbsent = true;
  VendorListHeader listHeader;
};

}  // namespace ferro

#endif
