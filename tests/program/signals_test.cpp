// The ending signals through ferrolist-sim: a run ended by a signal at a
// keyboard wait puts the terminal back and ends by the signal itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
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

// The other ends a user can ask for during a keyboard wait: the terminal
// gets its echo and line mode back, and the run ends by the signal's own
// default action, so that the shell sees the signal; the counts are still
// written, with the status the shell sees.
TEST(Robustness, EndingSignalsDuringAKeyboardWaitPutTheTerminalBack) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string full = Output(machine, 1, -1, false);
  const std::string upToFirstPrompt = full.substr(0, full.find(kPagerPrompt) + kPagerPrompt.size());
  // SIGQUIT's default action writes a core file: these runs write none.
  struct NoCoreFiles {
    NoCoreFiles() {
      ::getrlimit(RLIMIT_CORE, &saved);
      rlimit none = saved;
      none.rlim_cur = 0;
      ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved); }
    rlimit saved{};
  } noCoreFiles;
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signal));
    const WorkDirectory work;
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath};
    run.programArguments = {"DUMP=" + kDumpName};
    run.terminalKeyboard = true;
    run.interruptWhenOutputEnds = upToFirstPrompt;
    run.interruptSignal = signal;
    const SimResult r = RunSim(run);
    ASSERT_TRUE(r.signalSent) << "the output never ended with the awaited text within the run's time limit; "
                                 "it was: "
                              << ::testing::PrintToString(r.output);
    const int status = signal == SIGINT ? 255 : 128 + signal;
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, status))) << r.stats;
    EXPECT_TRUE(r.terminalEcho);
    EXPECT_TRUE(r.terminalCanonical);
    EXPECT_FALSE(Exists(work.File(kDumpName)));
  }
}

}  // namespace
}  // namespace ferro
