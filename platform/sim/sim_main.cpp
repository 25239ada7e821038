// ferrolist-sim: the program on a simulated PC.
//
//   ferrolist-sim [--machine FILE] [--mechanism 1|2|none] [--records N]
//                 [--keys TEXT] [--console] [--stats FILE] [--port-log FILE]
//                 [--bios FILE] [--lspci] [--] [PROGRAM ARGUMENTS]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/host/break_gated_ports.h"
#include "platform/host/break_signals.h"
#include "platform/host/fd_writer.h"
#include "platform/host/host_heap.h"
#include "platform/host/image_bios_area.h"
#include "platform/host/terminal_keys.h"
#include "platform/sim/lspci_text.h"
#include "platform/sim/machine_file.h"
#include "platform/sim/sim_output_file.h"
#include "platform/sim/sim_platform.h"

namespace {

using ferro::ConfigMechanism;

// The largest machine file read. Real captures are far smaller: the dump of
// a full device table (129 functions) is about 312 KB, lspci -xxxx text of
// a large server with 4096 bytes per function a few MB. The bound keeps a
// wrong file (a log, a disk image) from taking the memory.
constexpr off_t kMachineFileLimit = 64L * 1024 * 1024;
constexpr char kMachineFileLimitText[] = "64 MB";

struct Options {
  std::string machine;
  ConfigMechanism mechanism = ConfigMechanism::One;
  long records = -1;
  bool haveKeys = false;
  std::string keys;
  bool console = false;
  std::string stats;
  std::string portLog;
  std::string bios;
  bool lspci = false;
  int firstProgramArgument = 0;
};

[[noreturn]] void Usage(const std::string& message) {
  std::fprintf(stderr, "ferrolist-sim: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: ferrolist-sim [--machine FILE] [--mechanism 1|2|none] [--records N] [--keys TEXT]\n"
               "                     [--console] [--stats FILE] [--port-log FILE] [--bios FILE] [--lspci]\n"
               "                     [--] [PROGRAM ARGUMENTS]\n");
  std::exit(ferro::kExitSetupFailed);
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

Options ParseOptions(int argc, char** argv) {
  Options options;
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
      const std::string m = value("--mechanism");
      if (m == "1") {
        options.mechanism = ConfigMechanism::One;
      } else if (m == "2") {
        options.mechanism = ConfigMechanism::Two;
      } else if (m == "none") {
        options.mechanism = ConfigMechanism::None;
      } else {
        Usage("--mechanism takes 1, 2 or none, not '" + m + "'");
      }
    } else if (arg == "--records") {
      const std::string n = value("--records");
      char* end = nullptr;
      errno = 0;
      const long records = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end != '\0' || records < 0 || errno != 0 || n[0] == '-' || n[0] == '+') {
        Usage("--records takes a whole number from 0 up, not '" + n + "'");
      }
      options.records = records;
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
    } else {
      Usage("unknown option '" + arg + "'");
    }
  }
  options.firstProgramArgument = i;
  if (options.machine.empty()) options.machine = DefaultMachine();
  return options;
}

[[noreturn]] void Unreadable(const std::string& path, const char* why) {
  std::fprintf(stderr, "ferrolist-sim: %s: cannot read the machine file: %s\n", path.c_str(), why);
  std::exit(ferro::kExitSetupFailed);
}

// The whole machine file. Only a regular file of at most the bound is read:
// a FIFO would block, a device such as /dev/zero never ends, a directory
// holds no text. Opening does not block, so a FIFO is refused, not waited on.
std::string ReadMachineFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Unreadable(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) Unreadable(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) Unreadable(path, "it is a directory");
  if (!S_ISREG(info.st_mode)) Unreadable(path, "it is not a regular file");
  const std::string tooLarge = std::string("it is larger than ") + kMachineFileLimitText;
  if (info.st_size > kMachineFileLimit) Unreadable(path, tooLarge.c_str());
  // Read to the end, which may lie beyond the size seen if the file grows;
  // never more than the bound.
  std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      if (text.size() > static_cast<size_t>(kMachineFileLimit)) Unreadable(path, tooLarge.c_str());
      text.resize(std::min(text.size() * 2, static_cast<size_t>(kMachineFileLimit) + 1));
    }
    const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Unreadable(path, std::strerror(errno));
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(length);
  return text;
}

// The machine, or none when a break came while it was read: the run then
// ends as the break says, once its stats can be written. A machine that
// does not fit in the memory the process may have is refused like a file
// too large.
struct Machine {
  ferro::sim::MachineFunctions functions;
  ferro::sim::ExtendedFunctions extended;  // the functions with extended space
};

Machine LoadMachine(const std::string& path) {
  Machine machine;
  try {
    const std::string text = ReadMachineFile(path);
    if (ferro::host::g_breakRequested) return machine;
    ferro::sim::MachineFileError error;
    if (!ferro::sim::ParseMachineText(text, machine.functions, machine.extended, error)) {
      std::fprintf(stderr, "ferrolist-sim: %s:%u: %s\n", path.c_str(), error.line, error.message.c_str());
      std::exit(ferro::kExitSetupFailed);
    }
  } catch (const std::bad_alloc&) {
    machine.functions.clear();
    machine.extended.clear();
    Unreadable(path, "there is not enough memory to hold it");
  }
  return machine;
}

[[noreturn]] void BadBiosImage(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "ferrolist-sim: %s: cannot take the BIOS image: %s\n", path.c_str(), why.c_str());
  std::exit(ferro::kExitSetupFailed);
}

// --bios: the BIOS area F0000h-FFFFFh from a 64 KB image of it or a 1 MB
// image of low memory. Only a regular file of one of those sizes is read.
std::vector<uint8_t> LoadBiosArea(const std::string& path) {
  constexpr off_t kLowMemory = 0x100000;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) BadBiosImage(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) BadBiosImage(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) BadBiosImage(path, "it is not a regular file");
  if (info.st_size != ferro::BiosArea::kSize && info.st_size != kLowMemory) {
    BadBiosImage(
        path, "it holds " + std::to_string(info.st_size) + " bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)");
  }
  std::vector<uint8_t> image(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) BadBiosImage(path, std::strerror(errno));
    if (n == 0) BadBiosImage(path, "it became shorter while it was read");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  std::vector<uint8_t> area;
  ferro::host::AreaOfImage(image, area);
  return area;
}

// A break before the program runs (while the machine file was read, or
// during --lspci) ends the process as it ends the run: 255 for Ctrl-Break,
// the signal's own end for another one.
void EndOnBreakBeforeTheRun() {
  if (!ferro::host::g_breakRequested) return;
  const int signal = ferro::host::g_endSignal;
  if (signal == 0) std::_Exit(ferro::kExitCtrlBreak);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

// --lspci: the machine as lspci -xxx text on standard output. The write
// waits for a slow reader only until a break.
int WriteLspci(const Machine& machine) {
  const std::string text = ferro::sim::LspciText(machine.functions, machine.extended);
  ferro::host::FdWriter out(1);
  if (out.Write(text.data(), text.size()) && out.Flush()) return 0;
  EndOnBreakBeforeTheRun();
  std::fprintf(stderr, "ferrolist-sim: cannot write to standard output: %s\n", std::strerror(out.error()));
  return ferro::kExitSetupFailed;
}

// Descriptors 0 to 2 that are closed at start get /dev/null, so that no file
// the simulator opens (the port log, the stats, the machine file) takes the
// place of standard input, output or error.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::_Exit(ferro::kExitSetupFailed);  // nothing sound to run on
  }
}

}  // namespace

int main(int argc, char** argv) {
  ferro::host::InstallBreakHandler();
  KeepStandardDescriptors();
  const Options options = ParseOptions(argc, argv);
  Machine machine = LoadMachine(options.machine);
  if (options.lspci) {
    EndOnBreakBeforeTheRun();
    const int status = WriteLspci(machine);
    EndOnBreakBeforeTheRun();
    return status;
  }
  ferro::host::ImageBiosArea bios;
  if (!options.bios.empty()) bios = ferro::host::ImageBiosArea(LoadBiosArea(options.bios));

  const ferro::sim::SimOutputFile portLog = ferro::sim::OpenOutputFile(options.portLog, "port log");
  const ferro::sim::SimOutputFile stats = ferro::sim::OpenOutputFile(options.stats, "stats");

  const bool screen = options.console || ::isatty(1) == 1;
  ferro::sim::Counts counts;
  ferro::sim::SimSystem system(ferro::host::CommandWords(argc, argv, options.firstProgramArgument), screen, counts,
                               stats, portLog);
  std::unique_ptr<ferro::host::KeySource> keys;
  if (options.haveKeys) {
    keys = std::make_unique<ferro::sim::ScriptKeys>(options.keys, system);
  } else {
    keys = std::make_unique<ferro::host::TerminalKeys>();
  }
  ferro::sim::SimConsole console(system, *keys, screen, counts);
  ferro::host::HostHeap heap(system, options.records, &counts.records);
  ferro::sim::SimPorts chipsetPorts(ferro::sim::Chipset(options.mechanism, std::move(machine.functions)), counts,
                                    portLog.file);
  ferro::host::BreakGatedPorts ports(chipsetPorts, system);
  ferro::sim::SimExtendedWindow window(std::move(machine.extended), counts.extendedReads);
  ferro::Platform platform{ports, console, heap, system};
  platform.extended = &window;
  platform.bios = &bios;
  system.CheckBreak();  // a break while the machine was read ends the run here, with its stats
  system.Exit(ferro::RunProgram(platform));
}
