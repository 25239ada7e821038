// Every memory limit through ferrolist-sim, on a machine with more functions
// than the device table holds: the out-of-memory texts where detection and
// enumeration write them, and the listing and dump of what was stored; and a
// machine file larger than the memory the simulator may have.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

// Every --records N from 0 to 130, with and without NOSCREEN: the
// out-of-memory texts where detection and enumeration write them, status 0,
// and the listing and dump file of exactly the functions that were stored.
void EveryRecordLimit(int mechanism) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string keys(1000, ' ');  // the pager takes two at each prompt
  for (long records = 0; records <= static_cast<long>(kTableSlots) + 1; ++records) {
    for (bool noScreen : {true, false}) {
      SCOPED_TRACE("mechanism " + std::to_string(mechanism) + ", --records " + std::to_string(records) +
                   (noScreen ? ", NOSCREEN" : ""));
      const WorkDirectory work;
      SimRun run;
      run.workDirectory = work.path;
      run.simulatorOptions = {
          "--machine", machinePath, "--mechanism", std::to_string(mechanism), "--records", std::to_string(records),
          "--keys",    keys};
      run.programArguments = {"DUMP=" + kDumpName};
      if (noScreen) run.programArguments.push_back("NOSCREEN");
      const SimResult r = RunSim(run);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.errors, "");
      EXPECT_TRUE(EndsWith(r.stats, StatsTail(records, 0))) << r.stats;
      EXPECT_EQ(r.output, Output(machine, mechanism, records, noScreen));
      const std::string dumpPath = work.File(kDumpName);
      if (records == 0) {
        EXPECT_FALSE(Exists(dumpPath));
      } else {
        EXPECT_EQ(ReadFile(dumpPath), Dump(StoredFunctions(machine, mechanism, records)));
      }
    }
  }
}

TEST(Robustness, EveryRecordLimitUnderMechanism1) { EveryRecordLimit(1); }
TEST(Robustness, EveryRecordLimitUnderMechanism2) { EveryRecordLimit(2); }

// A machine file of every function (55 MB) under an address space limit
// that cannot hold it (ulimit -v 60000): refused as a machine file that
// cannot be read, naming it, with status 2; the program does not start.
TEST(Robustness, AMachineFileTooLargeForTheMemoryLimitIsRefused) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteEveryFunctionMachine(machineDir.path);
  const WorkDirectory work;
  SimRun run;
  run.workDirectory = work.path;
  run.program = FERRO_SIM_PLAIN_PATH;  // the sanitizers' shadow memory needs far more address space
  run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
  run.programArguments = {"ALL", "NOSCREEN"};
  run.inChild = [] {
    rlimit space{60000 * 1024, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &space);
  };
  const SimResult r = RunSim(run);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "ferrolist-sim: " + machinePath +
                          ": cannot read the machine file: there is not enough memory to hold it\n");
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.stats, "");
}

}  // namespace
}  // namespace ferro
