// The simulator's command line, read option by option up to the program's
// first word.
#include "platform/sim/sim_options.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/host/version_line.h"
#include "platform/platform.h"

namespace ferro::sim {

namespace {

constexpr char kUsage[] =
    "usage: ferrolist-sim [--machine FILE] [--mechanism 1|2|none] [--records N] [--keys TEXT]\n"
    "                     [--console] [--stats FILE] [--port-log FILE] [--bios FILE] [--lspci]\n"
    "                     [--] [PROGRAM ARGUMENTS]\n";

// What --help adds to the usage.
constexpr char kHelp[] =
    "Runs Ferrolist on a simulated PC read from a machine file (lspci -xxx text or a dump).\n"
    "  --machine FILE       the PC's functions (default: the bundled machine)\n"
    "  --mechanism 1|2|none the configuration mechanism the chipset answers to (default 1)\n"
    "  --records N          room on the heap for exactly N device records\n"
    "  --keys TEXT          the keys typed, one byte each; a line end is Enter\n"
    "  --console            standard output receives what a terminal would\n"
    "  --stats FILE         the run's counts, written at its end\n"
    "  --port-log FILE      every port access, one line each\n"
    "  --bios FILE          the BIOS area F0000h-FFFFFh (64 KB image, or 1 MB of low memory)\n"
    "  --lspci              write the machine as lspci -xxx text and end\n"
    "  --help, --version    this text, or the version\n"
    "See ferrolist-sim(1).\n";

[[noreturn]] void Usage(const std::string& message) {
  std::fprintf(stderr, "ferrolist-sim: %s\n%s", message.c_str(), kUsage);
  std::exit(kExitSetupFailed);
}

// Writes text to standard output and ends with status 0, or with status 2
// when standard output refuses it.
[[noreturn]] void Inform(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  std::exit(written ? kExitNormal : kExitSetupFailed);
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The bundled machine: installed beside the binary, or in the source tree
// the binary was built from.
std::string DefaultMachine() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    const std::string installed = Directory(self) + "/../share/ferrolist/machines/" FERRO_DEFAULT_MACHINE_NAME;
    if (Readable(installed)) return installed;
  }
  return FERRO_DEFAULT_MACHINE;
}

ConfigMechanism MechanismOf(const std::string& m) {
  if (m == "1") return ConfigMechanism::One;
  if (m == "2") return ConfigMechanism::Two;
  if (m == "none") return ConfigMechanism::None;
  Usage("--mechanism takes 1, 2 or none, not '" + m + "'");
}

long RecordsOf(const std::string& n) {
  char* end = nullptr;
  errno = 0;
  const long records = std::strtol(n.c_str(), &end, 10);
  if (n.empty() || *end != '\0' || records < 0 || errno != 0 || n[0] == '-' || n[0] == '+') {
    Usage("--records takes a whole number from 0 up, not '" + n + "'");
  }
  return records;
}

}  // namespace

SimOptions ParseSimOptions(int argc, char** argv) {
  SimOptions options;
  int i = 1;
  auto value = [&](const char* name) -> std::string {
    if (i + 1 >= argc) Usage(std::string("option ") + name + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.compare(0, 2, "--") != 0) break;
    if (arg == "--machine") {
      options.machine = value("--machine");
    } else if (arg == "--mechanism") {
      options.mechanism = MechanismOf(value("--mechanism"));
    } else if (arg == "--records") {
      options.records = RecordsOf(value("--records"));
    } else if (arg == "--keys") {
      options.keys = value("--keys");
      options.haveKeys = true;
    } else if (arg == "--console") {
      options.console = true;
    } else if (arg == "--stats") {
      options.stats = value("--stats");
    } else if (arg == "--port-log") {
      options.portLog = value("--port-log");
    } else if (arg == "--bios") {
      options.bios = value("--bios");
    } else if (arg == "--lspci") {
      options.lspci = true;
    } else if (arg == "--help") {
      Inform(std::string(kUsage) + kHelp);
    } else if (arg == "--version") {
      Inform(host::VersionLine("ferrolist-sim"));
    } else {
      Usage("unknown option '" + arg + "'");
    }
  }
  options.firstProgramArgument = i;
  if (options.machine.empty()) options.machine = DefaultMachine();
  return options;
}

}  // namespace ferro::sim
