// The Linux build's own options, before the program's words (as the
// simulated PC takes its own): --ports selects the raw I/O ports instead of
// the kernel's configuration files; --help and --version print the usage or
// the version line and end the run; a lone -- ends the options.
#ifndef FERRO_PLATFORM_LINUX_LINUX_OPTIONS_H
#define FERRO_PLATFORM_LINUX_LINUX_OPTIONS_H

#include <string>

namespace ferro::linux_host {

struct LinuxOptions {
  bool rawPorts = false;
  bool help = false;             // --help: the usage on standard output, status 0
  bool version = false;          // --version: the version line on standard output, status 0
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
    } else if (arg == "--help") {
      options.help = true;
      break;
    } else if (arg == "--version") {
      options.version = true;
      break;
    } else {
      options.error = "unknown option '" + arg + "'";
      break;
    }
  }
  options.firstProgramArgument = i;
  return options;
}

inline constexpr char kLinuxUsage[] = "usage: ferrolist [--ports] [--] [KEYWORDS]\n";
// What --help adds to the usage.
inline constexpr char kLinuxHelp[] =
    "Lists the PCI functions of this PC from their configuration space, which it only reads.\n"
    "  --ports    the I/O ports 0CF8h-0CFFh and C000h-CFFFh (root) instead of the kernel's files\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "Keywords, in any case: DETAIL (or V), NOSCREEN, DEBUG, DUMP=FILE, ALL, TREE, CAPS, IRQ, EXT.\n"
    "See ferrolist(1).\n";

}  // namespace ferro::linux_host

#endif
