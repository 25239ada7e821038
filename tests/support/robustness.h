// The fixture of the robustness tests: a machine with more functions than the
// device table holds, what the program writes on it (listing, dump, counts),
// fresh working directories and their snapshots, a reader of the port log
// that holds the run at a line of it, and the check of a port trace.
#ifndef FERRO_TESTS_SUPPORT_ROBUSTNESS_H
#define FERRO_TESTS_SUPPORT_ROBUSTNESS_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_sim.h"

namespace ferro::robustness {

inline const std::string kPagerPrompt =
    "Weiter: Taste dr\x81"
    "cken... ";
// The glue search, vendor data and capture texts on the open search line,
// each erased again.
inline const std::string kSearchLineProgress =
    " Searching 805 glue..." + std::string(21, '\b') + " Getting Vendor and Device Info..." + std::string(34, '\b') +
    " Reading PCI CFG Space...         " + std::string(34, '\b') + std::string(25, ' ') + std::string(25, '\b');
inline const std::string kDumpName = "DUMP.TXT";
constexpr unsigned kTableSlots = 129;

std::string Hex(unsigned value, int digits);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
bool EndsWith(const std::string& text, const std::string& tail);
// A file of tests/whole/fixtures.
std::string Fixture(const std::string& name);

// ---- The large machine ----------------------------------------------------
//
//   00:00.0        8086:1237 host bridge (or, with the glue chip, 7D10:0000)
//   00:01.0-10.7   sixteen multi-function devices, 8086:7010 in all eight
//                  functions, revision = device number
//   01:01.0-01.7   one more, on bus 1
//   01:02.0, 03.0  two single cards 8086:7020, unnamed by the list
//
// 139 functions under mechanism 1, 131 under mechanism 2 (devices 0-15):
// more than the 129 slots of the device table either way. Every function
// gives only its first 16 bytes, command and status included.

struct Function {
  uint8_t bus, device, function;
  uint16_t vendor, deviceId;
  uint8_t revision, headerType, baseClass, subClass;
};

std::vector<Function> LargeMachine(bool glue);
// Writes the large machine as dir/large.lspci and returns its path.
std::string WriteMachine(const std::string& dir, bool glue);

// A fresh working directory holding the robustness vendor list as Vendor.PCI;
// removed again with everything in it when the test is done with it.
struct WorkDirectory {
  WorkDirectory() { WriteFile(path + "/Vendor.PCI", ReadFile(Fixture("robust_vendor.pci"))); }
  ~WorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }

  const std::string path = testing::MakeTempDirectory();
};

// A machine of every function a PCI system can address (65,536, all
// 8086:7010 with their 256 bytes), about 55 MB of lspci text: one that takes
// the simulator a while to read. Written as dir/all.lspci; returns its path.
std::string WriteEveryFunctionMachine(const std::string& dir);

// A machine of buses 0-15 with every device and function: the device
// table's 4096 functions, each a PCI Express endpoint with extended space
// and a serial number at 100h that names it (44-33-22-11-00, then bus,
// device and function in two hex digits each), about
// 55 MB of lspci -xxxx text; with ALL EXT the largest dump the program
// writes (about 168 MB). Written as dir/extended.lspci; returns its path.
std::string WriteExtendedMachine(const std::string& dir);

// ---- What the program makes of it -----------------------------------------

// A function as the device table holds it after the run, named as
// robust_vendor.pci names it.
struct Stored {
  Function f;
  std::string vendorName;
  std::string deviceName;
  int readLimit = 0;
};

// The functions that enumeration stores, in slot order, when the heap has
// room for records (-1: no limit) under the given mechanism.
std::vector<Stored> StoredFunctions(const std::vector<Function>& machine, int mechanism, long records);
// The dump file of the stored functions.
std::string Dump(const std::vector<Stored>& stored);
// The whole standard output of a run on the large machine with the dump
// file dumpName asked for, up to and with the "Writing dump-file " line.
std::string Output(const std::vector<Function>& machine, int mechanism, long records, bool noScreen,
                   const std::string& dumpName = kDumpName);
// The end of the counts line: the records made and the exit status.
std::string StatsTail(long records, int status);
// The counts line as name and value.
std::map<std::string, unsigned long> StatsValues(const std::string& stats);

// The files of a directory with their contents (a link as "-> target"),
// the simulator's own stats file left out.
std::map<std::string, std::string> Snapshot(const std::string& dir);

// ---- Holding a run --------------------------------------------------------

// The process other than this one that holds path open.
pid_t ProcessHolding(const std::string& path);

// Reads the simulator's port log through a named pipe, and holds the run at
// a point of it: once it has read the given occurrence of a line, it stops
// reading. The simulator cannot run further ahead of its reader than the
// pipe and its own buffer hold (some tens of kilobytes of log), so from then
// on it stays close behind that line until it is interrupted. The reader then
// sends SIGINT and reads the rest, so that the run can end. It keeps all it
// read.
class PortLogHold {
 public:
  // atHold, when given, acts on the held run in place of the SIGINT and
  // says whether it interrupted it.
  PortLogHold(std::string fifo, std::string line, int occurrence, std::function<bool(pid_t)> atHold = {});
  ~PortLogHold();
  PortLogHold(const PortLogHold&) = delete;
  PortLogHold& operator=(const PortLogHold&) = delete;

  // Call after the run has ended. A run that never opened its log (the
  // simulator refused to start) leaves the reader waiting for a writer:
  // opening the pipe once for writing lets it go.
  bool Interrupted();
  // Everything read, once Interrupted() has returned.
  const std::string& Read() const { return read_; }

 private:
  void Run();

  std::string fifo_;
  std::string line_;
  int occurrence_;
  std::function<bool(pid_t)> atHold_;
  bool interrupted_ = false;
  std::string read_;
  std::thread thread_;
};

// ---- Write-safety -----------------------------------------------------------

// What a port trace must show: the ports and widths of the two mechanisms
// only; writes only to the address register (32 bits, enable bit set, a
// type 0 address), the key register (closed, or a function's key with the
// special cycle bit clear) and the forward register (buses 0-14); every
// configuration access inside one masking of interrupts, and interrupts
// enabled again after each; under mechanism 2 the window closed again before
// interrupts are enabled. An empty text means the trace is sound.
std::string TraceFault(const std::string& trace);

}  // namespace ferro::robustness

#endif
