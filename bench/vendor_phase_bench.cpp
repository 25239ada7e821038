// The vendor data phase alone: scans a simulated PC once (detection and
// enumeration, as a run does), then times LoadVendorList over and over on
// the device table it left.
//
//   ferro_vendor_phase_bench --machine FILE [--program PATH] [--runs N] [--all]
//
// --all scans as the keyword ALL does: every bus, the table grown to hold
// thousands of functions.
//
// The list is read as a run reads it: Vendor.PCI in the working directory
// when there is one, else the copy appended to PATH (the program's own path
// of a run; default this executable, which carries no list). Prints one line
// of name=value pairs: functions stored, bytes of the file the list was read
// from, median and fastest time of one phase in nanoseconds, and the size of
// one device record.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pci/detect.h"
#include "pci/enumerate.h"
#include "platform/host/host_console.h"
#include "platform/host/host_system.h"
#include "platform/host/terminal_keys.h"
#include "platform/sim/machine_file.h"
#include "run/device_table.h"
#include "run/program.h"
#include "vendors/vendor_list.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "ferro_vendor_phase_bench: %s\n", message.c_str());
  std::exit(2);
}

// A keyboard with no keys: the phase never waits.
class NoKeys : public ferro::host::KeySource {
 public:
  uint8_t WaitForKey() override { return 0x0D; }
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0x0D; }
  bool ReadLine(std::string& echo) override {
    echo.clear();
    return true;
  }
};

// The simulated chipset behind the ports, without counts or log.
class BenchPorts : public ferro::PortIo {
 public:
  explicit BenchPorts(ferro::sim::Chipset chipset) : chipset_(std::move(chipset)) {}
  uint8_t In8(uint16_t port) override { return chipset_.In8(port); }
  uint32_t In32(uint16_t port) override { return chipset_.In32(port); }
  void Out8(uint16_t port, uint8_t value) override { chipset_.Out8(port, value); }
  void Out32(uint16_t port, uint32_t value) override { chipset_.Out32(port, value); }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  void Pause() override {}

 private:
  ferro::sim::Chipset chipset_;
};

class BenchHeap : public ferro::Heap {
 public:
  void ReturnNullOnFailure() override {}
  void* Allocate(size_t bytes) override { return std::calloc(1, bytes); }
  void* AllocateWorkspace(size_t bytes) override { return std::calloc(1, bytes); }
};

// The host system with the program's own path chosen by the caller.
class BenchSystem : public ferro::host::HostSystem {
 public:
  explicit BenchSystem(std::string programPath)
      : HostSystem("ferro_vendor_phase_bench", {}, false), programPath_(std::move(programPath)) {}
  void ProgramPath(ferro::Text& out) override {
    if (programPath_.empty()) {
      HostSystem::ProgramPath(out);
    } else {
      out.Assign(programPath_.c_str());
    }
  }

 private:
  std::string programPath_;
};

long FileBytes(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string machine;
  std::string programPath;
  long runs = 200;
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--all") {
      all = true;
      continue;
    }
    if (i + 1 >= argc) Fail("option " + arg + " needs a value");
    if (arg == "--machine") {
      machine = argv[++i];
    } else if (arg == "--program") {
      programPath = argv[++i];
    } else if (arg == "--runs") {
      runs = std::strtol(argv[++i], nullptr, 10);
      if (runs < 1) Fail("--runs takes a number from 1 up");
    } else {
      Fail("unknown option " + arg);
    }
  }
  if (machine.empty()) Fail("--machine FILE is needed");

  std::ifstream file(machine, std::ios::binary);
  if (!file) Fail(machine + ": cannot read the machine file");
  std::ostringstream text;
  text << file.rdbuf();
  ferro::sim::MachineFunctions functions;
  ferro::sim::MachineFileError error;
  if (!ferro::sim::ParseMachineText(text.str(), functions, error)) {
    Fail(machine + ":" + std::to_string(error.line) + ": " + error.message);
  }

  BenchSystem system(programPath);
  NoKeys keys;
  ferro::host::HostConsole console(system, keys, false);
  BenchHeap heap;
  BenchPorts ports(ferro::sim::Chipset(ferro::ConfigMechanism::One, std::move(functions)));
  ferro::Platform platform{ports, console, heap, system};
  ferro::Program program(platform);
  program.settings.noScreen = true;
  program.settings.fullWalk = all;
  if (!ferro::DetectMechanism(program)) Fail(machine + ": no function on bus 0");
  ferro::EnumerateBuses(program);

  unsigned stored = 0;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) stored += program.table.PresentRecord(slot) != nullptr;

  std::string source = "Vendor.PCI";
  if (FileBytes(source) < 0) {
    ferro::Text path;
    system.ProgramPath(path);
    source = path.Data();
  }

  std::vector<long long> samples;
  samples.reserve(static_cast<size_t>(runs));
  for (long run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ferro::LoadVendorList(program);
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
  }
  std::sort(samples.begin(), samples.end());

  unsigned named = 0;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const ferro::DeviceRecord* record = program.table.PresentRecord(slot);
    if (record != nullptr && !record->deviceName.Empty()) ++named;
  }
  std::printf("functions=%u named=%u source_bytes=%ld median_ns=%lld min_ns=%lld record_bytes=%zu\n", stored, named,
              FileBytes(source), samples[samples.size() / 2], samples.front(), sizeof(ferro::DeviceRecord));
  std::fflush(stdout);
  std::_Exit(0);
}
