// The Linux build's own options, before the program's words (as the
// simulated PC takes its own): --ports selects the raw I/O ports instead of
// the kernel's configuration files; a lone -- ends the options.
#ifndef FERRO_PLATFORM_LINUX_LINUX_OPTIONS_H
#define FERRO_PLATFORM_LINUX_LINUX_OPTIONS_H

#include <string>

namespace ferro::linux_host {

struct LinuxOptions {
  bool rawPorts = false;
  int firstProgramArgument = 1;  // the index in argv of the program's first word
  std::string error;             // not empty: the options are malformed, and why
};

// The options are the leading arguments that begin with --; the first
// argument that does not, or everything after a lone --, is the program's.
inline LinuxOptions ParseLinuxOptions(int argc, const char* const* argv) {
  LinuxOptions options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.compare(0, 2, "--") != 0) break;
    if (arg == "--ports") {
      options.rawPorts = true;
    } else {
      options.error = "unknown option '" + arg + "'";
      break;
    }
  }
  options.firstProgramArgument = i;
  return options;
}

inline constexpr char kLinuxUsage[] = "usage: ferrolist [--ports] [--] [KEYWORDS]\n";

}  // namespace ferro::linux_host

#endif
