// Write-safety through ferrolist-sim: the port trace of every test machine
// in every mode shows only the configuration mechanisms' own address, enable
// and forward register writes, each inside a masking of interrupts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;
using testing::SourcePath;

// A checker that accepted everything would make the machine test below pass for nothing, so
// TraceFault must return an empty string for good traces and the matching complaint for each bad
// one.
TEST(Robustness, TraceCheckNamesEveryUnsafeAccess) {
  // Mechanism 1: the 32-bit address 80000800 has the enable bit set and picks bus 0, device 1,
  // function 0, register 0; the data then comes from 0CFC.
  const std::string read1 = "CLI\nW 32 0CF8 80000800\nR 32 0CFC 12378086\nSTI\n";
  // Mechanism 2: key 86 opens the window for function 3, forward 01 picks bus 1, and port C200 is
  // device 2, register 0. Forward and key go back to zero before STI, since enabling interrupts
  // with the window open is a fault of its own.
  const std::string read2 = "CLI\nW 8 0CF8 86\nW 8 0CFA 01\nR 32 C200 12378086\nW 8 0CFA 00\nW 8 0CF8 00\nSTI\n";
  EXPECT_EQ(TraceFault(read1 + read2 + "R 8 0CFB 00\nR 8 0CF8 00\n"), "");
  // Several cases differ from a good access in one detail: 00000800 lacks only the top bit of
  // 80000800, and 80000801 only adds the lowest.
  struct Case {
    std::string trace;
    const char* fault;
  } cases[] = {
      {"CLI\nW 32 0CFC 00000000\nSTI\n", "a write outside the address, enable and forward registers"},
      {"CLI\nW 32 C000 00000000\nSTI\n", "a write outside the address, enable and forward registers"},
      {"CLI\nW 8 0CF9 00\nSTI\n", "a write outside the address, enable and forward registers"},
      {"CLI\nW 32 0CF8 00000800\nSTI\n", "not a configuration address"},
      {"CLI\nW 32 0CF8 80000801\nSTI\n", "not a configuration address"},
      {"CLI\nW 8 0CF8 81\nSTI\n", "a key that is neither closed nor a function's"},
      {"CLI\nW 8 0CFA 0F\nW 8 0CFA 00\nSTI\n", "a forward to a bus the scan never probes"},
      {"W 32 0CF8 80000800\n", "a port write with interrupts enabled"},
      {"R 32 0CFC FFFFFFFF\n", "a configuration read with interrupts enabled"},
      {"R 8 0080 00\n", "a read of a port the program has no business with"},
      {"CLI\nW 8 0CF8 80\nSTI\n", "interrupts enabled with the configuration window open"},
      {"CLI\nCLI\n", "interrupts masked or enabled twice"},
      {"CLI\n", "the trace ends with interrupts masked"},
      {"W 32 0CF8 800008\n", "not a line of the port trace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    // The good read comes first, so the checker has to find the fault after valid lines, and each
    // case starts with interrupts enabled.
    const std::string fault = TraceFault(read1 + c.trace);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

std::vector<std::string> TestMachines() {
  std::vector<std::string> machines;
  for (const char* dir : {"tests/whole/fixtures", "data/machines"}) {
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath(dir))) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".lspci" || ext == ".dump") machines.push_back(entry.path().string());
    }
  }
  // Directory iteration has no set order; sorting keeps the order of runs the same everywhere.
  std::sort(machines.begin(), machines.end());
  return machines;
}

TEST(Robustness, PortTraceOfEveryTestMachineAndModeShowsOnlySafeWrites) {
  const WorkDirectory machineDir;
  std::vector<std::string> machines = TestMachines();
  machines.push_back(WriteMachine(machineDir.path, false));
  // This path must name the file that the second WriteMachine call writes, as that call's result
  // is not used.
  machines.push_back(machineDir.path + "/glue/large.lspci");
  std::filesystem::create_directory(machineDir.path + "/glue");
  WriteMachine(machineDir.path + "/glue", true);
  // The delivered list when there is one, so that the capture reads what it
  // names; else the tests' own.
  const std::string delivered = ReadFile(SourcePath("data/Vendor.PCI"));
  const std::string list = delivered.find(";PCI (c) Vandriquelmost") != std::string::npos
                               ? delivered
                               : ReadFile(Fixture("robust_vendor.pci"));
  const std::vector<std::vector<std::string>> modes = {
      {},
      {"NOSCREEN"},
      {"DETAIL"},
      {"DEBUG"},
      {"NOSCREEN", "DUMP=" + kDumpName},
      {"V", "DEBUG", "DUMP=" + kDumpName},
      {"--console", "DETAIL", "DEBUG"},  // every wait of the console
  };
  const std::string keys(2000, '\n');
  const std::string fixtures = SourcePath("tests/whole/fixtures/");
  for (const std::string& machine : machines) {
    for (const char* mechanism : {"1", "2", "none"}) {
      for (const std::vector<std::string>& mode : modes) {
        std::string name = machine + " --mechanism " + mechanism;
        for (const std::string& word : mode) name += " " + word;
        SCOPED_TRACE(name);
        // A new directory for each run keeps a log or dump of an earlier mode from being taken for
        // this one's.
        const WorkDirectory work;
        WriteFile(work.File("Vendor.PCI"), list);
        SimRun run;
        run.workDirectory = work.path;
        run.simulatorOptions = {"--machine", machine, "--mechanism", mechanism,
                                "--keys",    keys,    "--port-log",  work.File("ports.log")};
        // Words that begin with two dashes go to the simulator, the rest to the program; a
        // one-letter word such as V simply compares unequal.
        for (const std::string& word : mode) {
          (word.compare(0, 2, "--") == 0 ? run.simulatorOptions : run.programArguments).push_back(word);
        }
        const SimResult r = RunSim(run);
        // A fixture may be one that the simulator refuses on purpose.
        if (r.status == 2 && r.stats.empty() && machine.compare(0, fixtures.size(), fixtures) == 0) continue;
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::string trace = ReadFile(work.File("ports.log"));
        // Required even with mechanism none, so that a log left empty cannot count as a run
        // without faults.
        EXPECT_FALSE(trace.empty());
        EXPECT_EQ(TraceFault(trace), "");
      }
    }
  }
}

}  // namespace
}  // namespace ferro
