// The simulator's own options, which come before the program's words:
// the machine and its chipset, the heap's size, the keyboard script, the
// files written for the tester, --lspci, and --help and --version.
#ifndef FERRO_PLATFORM_SIM_SIM_OPTIONS_H
#define FERRO_PLATFORM_SIM_SIM_OPTIONS_H

#include <string>

#include "run/config_mechanism.h"

namespace ferro::sim {

struct SimOptions {
  std::string machine;  // the bundled machine when --machine is not given
  ConfigMechanism mechanism = ConfigMechanism::One;
  long records = -1;  // -1: no limit
  bool haveKeys = false;
  std::string keys;
  bool console = false;
  std::string stats;
  std::string portLog;
  std::string bios;
  bool lspci = false;
  int firstProgramArgument = 0;  // the index in argv of the program's first word
};

// The options of argv. A malformed one ends the process with its message
// and the usage on standard error and status 2; --help and --version write
// the usage or the version line to standard output and end it with status 0.
SimOptions ParseSimOptions(int argc, char** argv);

}  // namespace ferro::sim

#endif
