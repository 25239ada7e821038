// Ctrl-Break through ferrolist-sim wherever it can land: in keyboard waits,
// in a paced capture, at many points of detection, enumeration and capture
// (never inside a configuration access), in the dump phase; and the progress
// a terminal shows while a run is held before its break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::kNotAll;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

TEST(Robustness, CtrlBreakDuringKeyboardWaits) {
  // The keyboard is a terminal on which nobody types, so the first wait
  // blocks; SIGINT comes once the output shows that the wait has begun, and
  // what was written before it has reached the output.
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string full = Output(machine, 1, -1, false);
  const std::string upToFirstPrompt = full.substr(0, full.find(kPagerPrompt) + kPagerPrompt.size());
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> arguments;
    std::string output;  // empty: checked by tail instead
    std::string outputTail;
    std::string stats;  // empty: only the end of the line is checked
  } cases[] = {
      {"the debug port report's wait for Enter",
       {},
       {"DEBUG", "DUMP=" + kDumpName},
       "Port[0CFB]=00\r\n",
       "",
       "config_reads=0 port_reads=1 port_writes=0 waited_ms=0 records=0 exit=255"},
      {"the pager's wait for a key", {}, {"DUMP=" + kDumpName}, upToFirstPrompt, "", ""},
      // On the console the detailed decode waits for Enter after the first
      // function (the screen form: the micro sign as UTF-8).
      {"the wait after a function's detailed decode",
       {"--console"},
       {"DETAIL", "DUMP=" + kDumpName},
       "",
       "MAX_LAT= 0.00 \xC2\xB5s.\r\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WorkDirectory work;
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath};
    run.simulatorOptions.insert(run.simulatorOptions.end(), c.options.begin(), c.options.end());
    run.programArguments = c.arguments;
    run.terminalKeyboard = true;
    run.interruptWhenOutputEnds = c.output.empty() ? c.outputTail : c.output;
    const SimResult r = RunSim(run);
    ASSERT_TRUE(r.signalSent) << "the output never ended with the awaited text within the run's time limit; "
                                 "it was: "
                              << ::testing::PrintToString(r.output);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    if (!c.output.empty()) {
      EXPECT_EQ(r.output, c.output);
    }
    EXPECT_TRUE(EndsWith(r.output, c.outputTail));
    if (c.stats.empty()) {
      EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 255))) << r.stats;
    } else {
      EXPECT_EQ(r.stats, c.stats);
    }
    EXPECT_FALSE(Exists(work.File(kDumpName)));
  }
}

TEST(Robustness, CtrlBreakDuringAPacedCapture) {
  // The glue chip at 00:00.0 paces the capture: 15 ms of the virtual clock
  // after every read. Under mechanism 2 the third read of port C000h is the
  // capture's first read (detection's trial read and the enumeration's read
  // of 00:00.0 come before it). All 129 stored functions have read limit
  // FFh, so the capture's 8256 reads log about 700 KB, far more than the
  // simulator can write ahead of a reader that stopped at its first read: the
  // SIGINT lands in the capture.
  const WorkDirectory work;
  const std::vector<Function> machine = LargeMachine(true);
  const std::string machinePath = WriteMachine(work.path, true);
  const std::vector<Stored> stored = StoredFunctions(machine, 2, -1);
  unsigned long captureReads = 0;
  for (const Stored& s : stored) captureReads += static_cast<unsigned long>(s.readLimit / 4 + 1);
  ASSERT_EQ(captureReads, 129u * 64u);

  const std::string log = work.File("ports.fifo");
  PortLogHold hold(log, "R 32 C000 ", 3);
  SimRun run;
  run.workDirectory = work.path;
  run.simulatorOptions = {"--machine", machinePath, "--mechanism", "2", "--keys", "", "--port-log", log};
  run.programArguments = {"DUMP=" + kDumpName};
  const SimResult r = RunSim(run);
  ASSERT_TRUE(hold.Interrupted());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(EndsWith(r.output, "Searching PCI-Devices (CFG_Type 2)" + kNotAll + " Searching 805 glue..." +
                                     std::string(21, '\b') + " Getting Vendor and Device Info..." +
                                     std::string(34, '\b') + " Reading PCI CFG Space...         "));
  std::map<std::string, unsigned long> stats = StatsValues(r.stats);
  EXPECT_EQ(stats["exit"], 255u) << r.stats;
  EXPECT_EQ(stats["records"], 129u) << r.stats;
  // Some of the capture's waits were made, not all of them, and not the final one.
  EXPECT_GT(stats["waited_ms"], 0u) << r.stats;
  EXPECT_LT(stats["waited_ms"], captureReads * 15) << r.stats;
  EXPECT_EQ(stats["waited_ms"] % 15, 0u) << r.stats;
  EXPECT_FALSE(Exists(work.File(kDumpName)));
}

// The offset in trace just after the occurrence-th line that starts with
// line: where a PortLogHold stopped reading.
size_t AfterLine(const std::string& trace, const std::string& line, int occurrence) {
  size_t at = 0;
  for (int seen = 0; at < trace.size();) {
    const size_t end = trace.find('\n', at);
    if (end == std::string::npos) break;
    const bool match = trace.compare(at, line.size(), line) == 0;
    at = end + 1;
    if (match && ++seen == occurrence) break;
  }
  return at;
}

// What the simulator can have logged ahead of a reader that stopped: a
// pipe's 64 KB and its own stream buffer; and the most that one
// configuration access logs (mechanism 2: masking, key, forward, read,
// forward and key closed, enabling).
constexpr size_t kLogAheadOfReader = 65536 + BUFSIZ;
constexpr size_t kOneAccessLogged = 4 + 2 * 12 + 20 + 2 * 12 + 4;

// Ctrl-Break at many points of runs under both mechanisms: wherever it
// lands, the run ends with 255 outside a configuration access, so that the
// port trace (complete up to the end) is sound to its last line: no masking
// of interrupts without its enabling, no mechanism-2 window left open.
TEST(Robustness, CtrlBreakEndsARunOnlyOutsideAConfigurationAccess) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  // The n-th masking of interrupts at which the log's reader stops; the run
  // goes on some tens of kilobytes of log beyond it before the break lands.
  // The points reach from detection through enumeration into the capture,
  // and end early enough that the run cannot finish before the break.
  const int points[] = {1, 2, 5, 17, 40, 90, 150, 240, 400, 700, 1100, 1600, 2300, 3100, 4000, 5000, 6000};
  for (const char* mechanism : {"1", "2"}) {
    for (int point : points) {
      SCOPED_TRACE(std::string("mechanism ") + mechanism + ", held at masking " + std::to_string(point));
      const WorkDirectory work;
      const std::string log = work.File("ports.fifo");
      PortLogHold hold(log, "CLI", point);
      SimRun run;
      run.workDirectory = work.path;
      run.simulatorOptions = {"--machine",  machinePath, "--mechanism", mechanism, "--keys", std::string(1000, ' '),
                              "--port-log", log};
      run.programArguments = {"DUMP=" + kDumpName};
      const SimResult r = RunSim(run);
      ASSERT_TRUE(hold.Interrupted());
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.errors, "");
      const std::string& trace = hold.Read();
      ASSERT_TRUE(EndsWith(trace, "\n"));
      EXPECT_EQ(TraceFault(trace), "");
      // Nothing of the trace was lost to the interruption: it holds every
      // port access that the counts hold.
      std::map<std::string, unsigned long> stats = StatsValues(r.stats);
      EXPECT_EQ(static_cast<unsigned long>(std::count(trace.begin(), trace.end(), 'R') +
                                           std::count(trace.begin(), trace.end(), 'W')),
                stats["port_reads"] + stats["port_writes"])
          << r.stats;
      // The break ends the run within the access in progress, not at the
      // program's next output: beyond the point the reader stopped at, the log
      // holds only what was ahead of the reader when the break came, and the
      // rest of one access.
      EXPECT_LE(trace.size() - AfterLine(trace, "CLI", point), kLogAheadOfReader + kOneAccessLogged)
          << "configuration reads: " << stats["config_reads"];
      EXPECT_FALSE(Exists(work.File(kDumpName)));
    }
  }
}

// True once the process has ended (a zombie not yet waited for counts),
// within the given time.
bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ctrl-Break in the dump phase: while the program waits for a FIFO's reader
// to open it, while it writes the dump to a reader that reads on, and while
// the reader has stopped reading, so that the program's write cannot go on.
// Each ends with 255 and no report.
TEST(Robustness, CtrlBreakDuringTheDumpPhase) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  {
    SCOPED_TRACE("opening a FIFO that nobody reads");
    const WorkDirectory work;
    ASSERT_EQ(::mkfifo(work.File(kDumpName).c_str(), 0600), 0);
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' ')};
    run.programArguments = {"DUMP=" + kDumpName};
    // Standard output is written out before the dump file is opened.
    run.interruptWhenOutputEnds = "Writing dump-file " + kDumpName + "\r\n";
    const SimResult r = RunSim(run);
    ASSERT_TRUE(r.signalSent) << "the output never ended with the awaited text within the run's time limit; "
                                 "it was: "
                              << ::testing::PrintToString(r.output);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 255))) << r.stats;
  }
  {
    SCOPED_TRACE("writing the dump to a FIFO");
    const WorkDirectory work;
    // The reader interrupts the run once it has read the dump's first
    // block, then reads on until the run ends.
    PortLogHold reader(work.File(kDumpName), "Bus=", 2);
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' ')};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    const SimResult r = RunSim(run);
    ASSERT_TRUE(reader.Interrupted());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 255))) << r.stats;
  }
  {
    SCOPED_TRACE("writing the dump to a FIFO whose reader has stopped");
    const WorkDirectory work;
    // The reader stops after the first block, sends SIGINT and reads no
    // more until the run has ended (or 30 s have passed).
    bool endedWhileStopped = false;
    PortLogHold reader(work.File(kDumpName), "Bus=", 2, [&](pid_t pid) {
      const bool sent = ::kill(pid, SIGINT) == 0;
      endedWhileStopped = EndsWithin(pid, std::chrono::seconds(30));
      return sent;
    });
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", std::string(1000, ' ')};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    const SimResult r = RunSim(run);
    ASSERT_TRUE(reader.Interrupted());
    EXPECT_TRUE(endedWhileStopped);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 255))) << r.stats;
  }
}

// On a terminal the program's texts show when they are written, not when a
// buffer fills or the run ends: held in its capture (by the port log's
// reader), the run has already shown the banner, the search line and the
// capture's progress text.
TEST(Robustness, OnATerminalTheProgressShowsWhileTheRunWorks) {
  const WorkDirectory work;
  const std::string machinePath = WriteMachine(work.path, true);
  const std::string log = work.File("ports.fifo");
  const std::string progress = " Reading PCI CFG Space...";

  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slaveName = ::ptsname(master);
  std::promise<void> seen;
  std::future<void> seenFuture = seen.get_future();
  // Held at the capture's first read (as in the paced capture above); the
  // run is let go with a SIGINT once the progress text has shown, or after
  // 20 s.
  bool shownWhileHeld = false;
  PortLogHold hold(log, "R 32 C000 ", 3, [&](pid_t pid) {
    shownWhileHeld = seenFuture.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    return ::kill(pid, SIGINT) == 0;
  });
  const std::vector<std::string> args = {FERRO_SIM_PATH,     "--machine", machinePath,  "--mechanism", "2",
                                         "--keys",           "",          "--port-log", log,           "--",
                                         "DUMP=" + kDumpName};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(work.path.c_str()) != 0) ::_exit(127);
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ::dup2(::open("/dev/null", O_RDWR), 0);
    ::dup2(slave, 1);
    ::dup2(::open("/dev/null", O_RDWR), 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  bool seenOnce = false;
  char buffer[4096];
  // The run ends within 30 s (the hold lets it go after 20 s at most); one
  // still going then is killed, and the test fails with what it showed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool killed = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      killed = ::kill(pid, SIGKILL) == 0;
      break;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the terminal's last writer is gone
    shown.append(buffer, static_cast<size_t>(n));
    if (!seenOnce && shown.find(progress) != std::string::npos) {
      seenOnce = true;
      seen.set_value();
    }
  }
  if (!seenOnce) seen.set_value();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_TRUE(hold.Interrupted());
  EXPECT_FALSE(killed) << "the run was still going after 30 s; it showed " << ::testing::PrintToString(shown);
  EXPECT_TRUE(shownWhileHeld) << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);
  EXPECT_NE(shown.find("Ferrolist Version 3.00.03"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Searching PCI-Devices (CFG_Type 2)"), std::string::npos) << shown;
}

}  // namespace
}  // namespace ferro
