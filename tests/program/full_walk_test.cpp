// The keyword ALL through ferrolist-sim: which functions the walk stores with
// and without it, under both mechanisms, and the configuration reads --stats
// counts for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using testing::kBanner;
using testing::kNotAll;
using testing::MakeTempDirectory;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;
using testing::SourcePath;

struct Function {
  int bus, device, function;
  bool multiFunction;  // bit 7 of the header type
};

std::string Address(int bus, int device, int function) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%02X.%X", bus, device, function);
  return text;
}

// A machine file of the given functions, each with its own Device ID so that
// a function stored under the wrong address shows.
std::string MachineText(const std::vector<Function>& functions) {
  std::string text;
  unsigned id = 0x1000;
  for (const Function& f : functions) {
    char line[96];
    std::snprintf(line, sizeof line, "%02x:%02x.%x\n00: 86 80 %02x %02x 00 00 00 00 01 00 00 00 00 00 %02x 00\n\n",
                  f.bus, f.device, f.function, id & 0xFF, id >> 8, f.multiFunction ? 0x80 : 0x00);
    text += line;
    ++id;
  }
  return text;
}

// The addresses of the functions a dump file holds, in its order.
std::vector<std::string> DumpedFunctions(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    unsigned bus, device, function;
    if (std::sscanf(line.c_str(), "Bus=%2xh, Device=%2xh, Function=%1xh", &bus, &device, &function) == 3) {
      found.push_back(Address(static_cast<int>(bus), static_cast<int>(device), static_cast<int>(function)));
    }
  }
  return found;
}

struct WalkCase {
  const char* mechanism;
  bool all;
  std::vector<std::string> found;
  unsigned walkReads;  // the enumeration's configuration reads alone
  bool tableFull;      // the walk ended at the 129th function
};

struct WalkMachine {
  const char* name;
  std::vector<Function> functions;
  std::vector<WalkCase> cases;
};

// Detection reads devices 0-31 of bus 0 under mechanism 1; under mechanism 2
// the same 32 reads find nothing and one read of 00:00.0 follows. The walk
// then reads bus 0 afresh, so these reads come on top of the walk's count.
unsigned DetectionReads(const char* mechanism) { return mechanism[0] == '1' ? 32 : 33; }

std::vector<WalkMachine> Machines() {
  // A PC with what the default walk passes over: device 0 above bus 0, a
  // function behind a gap, buses 20h and FFh, devices above 15 (mechanism 1
  // only), and a single-function header whose function 1 answers all the
  // same (never probed).
  std::vector<WalkMachine> machines;
  machines.push_back(
      {"bridged",
       {{0, 0, 0, false},
        {0, 5, 0, true},
        {0, 5, 1, false},
        {0, 5, 4, false},
        {0, 7, 0, false},
        {0, 7, 1, false},
        {0, 20, 0, false},
        {1, 0, 0, false},
        {2, 0, 0, true},
        {2, 0, 3, false},
        {2, 1, 0, false},
        {0x20, 0, 0, false},
        {0x20, 31, 0, false},
        {0xFF, 0, 0, true},
        {0xFF, 0, 7, false},
        {0xFF, 15, 0, false},
        {0xFF, 31, 0, false}},
       {
           // Multi-function 00:05 reads functions 1 and 2, and stops at 2.
           {"1", false, {"00:00.0", "00:05.0", "00:05.1", "00:07.0", "00:14.0", "02:01.0"}, 466 + 2 * 6 + 2, false},
           {"2", false, {"00:00.0", "00:05.0", "00:05.1", "00:07.0", "02:01.0"}, 226 + 2 * 5 + 2, false},
           {"1",
            true,
            {"00:00.0", "00:05.0", "00:05.1", "00:05.4", "00:07.0", "00:14.0", "01:00.0", "02:00.0", "02:00.3",
             "02:01.0", "20:00.0", "20:1F.0", "FF:00.0", "FF:00.7", "FF:0F.0", "FF:1F.0"},
            256 * 32 + 2 * 16 + 7 * 3,
            false},
           {"2",
            true,
            {"00:00.0", "00:05.0", "00:05.1", "00:05.4", "00:07.0", "01:00.0", "02:00.0", "02:00.3", "02:01.0",
             "20:00.0", "FF:00.0", "FF:00.7", "FF:0F.0"},
            256 * 16 + 2 * 13 + 7 * 3,
            false},
       }});

  // More functions than the table of the default walk holds, all but one
  // above bus 14: ten on each of buses 40h-4Fh, at devices 0-9. The table of
  // the full walk grows and takes all 161.
  WalkMachine crowded{"crowded high buses", {{0, 0, 0, false}}, {}};
  std::vector<std::string> all = {"00:00.0"};
  for (int bus = 0x40; bus <= 0x4F; ++bus) {
    for (int device = 0; device <= 9; ++device) {
      crowded.functions.push_back({bus, device, 0, false});
      all.push_back(Address(bus, device, 0));
    }
  }
  crowded.cases = {
      {"1", false, {"00:00.0"}, 466 + 2, false},
      {"2", false, {"00:00.0"}, 226 + 2, false},
      {"1", true, all, 256 * 32 + 2 * 161, false},
      {"2", true, all, 256 * 16 + 2 * 161, false},
  };
  machines.push_back(crowded);
  return machines;
}

TEST(FullWalk, FunctionsFoundAndReadsWithAndWithoutAll) {
  const std::string namesNothing = SourcePath("tests/whole/fixtures/report_unnamed.pci");
  for (const WalkMachine& machine : Machines()) {
    const std::string dir = MakeTempDirectory();
    const std::string machinePath = dir + "/machine.lspci";
    std::ofstream(machinePath, std::ios::binary) << MachineText(machine.functions);
    for (const WalkCase& c : machine.cases) {
      SCOPED_TRACE(std::string(machine.name) + ", mechanism " + c.mechanism + (c.all ? ", ALL" : ""));
      const std::string work = MakeTempDirectory();
      SimRun run{{"--mechanism", c.mechanism, "--machine", machinePath}, {"NOSCREEN", "DUMP=WALK.DMP"}};
      if (c.all) run.programArguments.push_back("all");
      run.workDirectory = work;
      run.vendorList = namesNothing;  // ReadLimit 0: the capture reads one dword per function
      const SimResult r = RunSim(run);
      EXPECT_EQ(r.status, 0) << r.errors;
      EXPECT_EQ(r.output, kBanner + (c.tableFull ? kNotAll : ""));
      EXPECT_EQ(DumpedFunctions(work + "/WALK.DMP"), c.found);
      const unsigned reads = DetectionReads(c.mechanism) + c.walkReads + static_cast<unsigned>(c.found.size());
      std::ostringstream stats;
      stats << "config_reads=" << reads << " ";
      EXPECT_EQ(r.stats.substr(0, stats.str().size()), stats.str()) << r.stats;
      const unsigned records = c.tableFull ? 129 : static_cast<unsigned>(c.found.size()) + 1;
      EXPECT_NE(r.stats.find(" records=" + std::to_string(records) + " exit=0"), std::string::npos) << r.stats;
      std::filesystem::remove_all(work);
    }
    std::filesystem::remove_all(dir);
  }
}

// Under mechanism 2 every read of device 0 at offset 0 writes its trace line
// with DEBUG: detection's trial read, the walk's and the capture's first
// read of each function at device 0 it stored. With ALL the walk's are
// device 0 of every bus and functions 1-7 of the multi-function devices
// 02:00 and FF:00, and seven such functions are stored (00:00.0, 01:00.0,
// 02:00.0, 02:00.3, 20:00.0, FF:00.0, FF:00.7).
TEST(FullWalk, Mechanism2TraceOfDevice0OnEveryBus) {
  const std::string dir = MakeTempDirectory();
  const std::string machinePath = dir + "/machine.lspci";
  std::ofstream(machinePath, std::ios::binary) << MachineText(Machines()[0].functions);
  struct Case {
    bool all;
    size_t traced;  // the detection's trial read included
  } cases[] = {{false, 1 + 1 + 1}, {true, 1 + (256 + 7 * 2) + 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.all ? "ALL" : "default");
    SimRun run{{"--mechanism", "2", "--machine", machinePath, "--keys", "\n"}, {"DEBUG", "NOSCREEN"}};
    if (c.all) run.programArguments.push_back("ALL");
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 0) << r.errors;
    size_t traced = 0;
    for (size_t at = r.output.find("DWRead(C000,DW) done, DW="); at != std::string::npos;
         at = r.output.find("DWRead(C000,DW) done, DW=", at + 1)) {
      ++traced;
    }
    EXPECT_EQ(traced, c.traced);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferro
