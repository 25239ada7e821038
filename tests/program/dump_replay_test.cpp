// A dump the program wrote replays: the largest it can write, the table's
// 4096 functions each with extended space (ALL EXT, about 168 MB), read back
// as a machine file gives the same listing and the same dump again; a table
// that holds the whole machine says nothing of its limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

TEST(DumpReplay, TheLargestDumpReplaysWithTheSameListingAndDump) {
  const WorkDirectory live, replay;
  const std::string machine = WriteExtendedMachine(live.path);
  const auto run = [](const WorkDirectory& work, const std::string& machine) {
    SimRun r;
    r.workDirectory = work.path;
    r.program = FERRO_SIM_PLAIN_PATH;  // 170 MB of text: the sanitizers' build takes several times as long
    r.limitSeconds = 100;
    r.simulatorOptions = {"--machine", machine, "--keys", std::string(100000, ' ')};  // the pager takes two a page
    r.programArguments = {"ALL", "EXT", "DUMP=" + kDumpName};
    return RunSim(r);
  };
  const SimResult first = run(live, machine);
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string dump = ReadFile(live.File(kDumpName));
  EXPECT_GT(dump.size(), 150u << 20);
  EXPECT_NE(first.output.find("[100h] 0003h Device Serial Number v1 44-33-22-11-00-0f-1f-07"), std::string::npos);
  // The table holds all 4096: nothing was left out, and nothing is said.
  EXPECT_EQ(first.output.find("Nicht genug Speicher"), std::string::npos);
  EXPECT_EQ(first.output.find("functions stored"), std::string::npos);
  const SimResult again = run(replay, live.File(kDumpName));
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  EXPECT_TRUE(again.output == first.output) << "the replay's listing differs";
  EXPECT_TRUE(ReadFile(replay.File(kDumpName)) == dump) << "the replay's dump differs";
}

}  // namespace
}  // namespace ferro
