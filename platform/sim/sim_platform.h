// The simulated PC's platform: the chipset behind the ports, the scripted
// keyboard, the virtual clock and the run's counts (the record-limited
// heap is the host heap with a limit).
#ifndef FERRO_PLATFORM_SIM_SIM_PLATFORM_H
#define FERRO_PLATFORM_SIM_SIM_PLATFORM_H

#include <cstdio>
#include <string>

#include "platform/host/host_console.h"
#include "platform/host/host_system.h"
#include "platform/host/terminal_keys.h"
#include "platform/sim/chipset.h"
#include "platform/sim/sim_output_file.h"

namespace ferro::sim {

struct Counts {
  unsigned long configReads = 0;
  unsigned long portReads = 0;
  unsigned long portWrites = 0;
  unsigned long waitedMs = 0;
  unsigned long records = 0;
  unsigned long extendedReads = 0;  // dwords read through the extended window
};

class SimSystem;

class SimPorts : public PortIo {
 public:
  SimPorts(Chipset chipset, Counts& counts, std::FILE* log)
      : chipset_(std::move(chipset)), counts_(counts), log_(log) {}
  uint8_t In8(uint16_t port) override;
  uint32_t In32(uint16_t port) override;
  void Out8(uint16_t port, uint8_t value) override;
  void Out32(uint16_t port, uint32_t value) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void Pause() override {}

 private:
  Chipset chipset_;
  Counts& counts_;
  std::FILE* log_;
};

// Key codes from the --keys text; a wait that finds none left ends the run.
class ScriptKeys : public host::KeySource {
 public:
  ScriptKeys(std::string script, SimSystem& system) : script_(std::move(script)), system_(system) {}
  uint8_t WaitForKey() override;
  bool KeyPressed() override { return next_ < script_.size(); }
  uint8_t ReadKey() override;
  bool ReadLine(std::string& echo) override;

 private:
  std::string script_;
  size_t next_ = 0;
  SimSystem& system_;
};

class SimConsole : public host::HostConsole {
 public:
  SimConsole(host::HostSystem& system, host::KeySource& keys, bool screenMode, Counts& counts)
      : HostConsole(system, keys, screenMode), counts_(counts) {}

 protected:
  void Sleep(unsigned milliseconds) override { counts_.waitedMs += milliseconds; }

 private:
  Counts& counts_;
};

class SimSystem : public host::HostSystem {
 public:
  SimSystem(std::vector<std::string> words, bool console, Counts& counts, SimOutputFile stats, SimOutputFile portLog)
      : HostSystem("ferrolist-sim", std::move(words), console),
        counts_(counts),
        stats_(std::move(stats)),
        portLog_(std::move(portLog)) {}
  [[noreturn]] void KeysExhausted();

 protected:
  // Writes and closes the stats and the port log; when either fails, the run
  // ends with status 2 and a report instead of its own status.
  void AtEnd(int status) override;

 private:
  Counts& counts_;
  SimOutputFile stats_;
  SimOutputFile portLog_;
};

}  // namespace ferro::sim

#endif
