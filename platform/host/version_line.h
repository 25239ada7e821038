// The line that --version prints on a host build: the program's name and
// its version, on a UTF-8 terminal as everywhere else on the host.
#ifndef FERRO_PLATFORM_HOST_VERSION_LINE_H
#define FERRO_PLATFORM_HOST_VERSION_LINE_H

#include <string>

#include "driver/driver.h"
#include "platform/host/cp437.h"

namespace ferro::host {

// "NAME VERSION" and a line feed, the version's code page 437 letters
// (its ß) in UTF-8.
inline std::string VersionLine(const char* name) {
  char version[32];
  const unsigned length = ProgramVersion().CopyTo(version, sizeof version);
  return std::string(name) + " " + ScreenForm(version, length) + "\n";
}

}  // namespace ferro::host

#endif
