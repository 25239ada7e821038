// The signals through ferrolist-sim: every signal that ends a process, at a
// keyboard wait and during the dump, puts the terminal back, removes the
// unfinished dump and ends the run by the signal itself; a signal ignored at
// start stays ignored; a stop gives the terminal back to the shell and the
// continue takes the pager's modes again; the handlers are in place before
// the simulator reads its machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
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

// SIGQUIT's and SIGXCPU's default action writes a core file: the runs made
// meanwhile write none.
struct NoCoreFiles {
  NoCoreFiles() {
    ::getrlimit(RLIMIT_CORE, &saved);
    rlimit none = saved;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &saved); }
  NoCoreFiles(const NoCoreFiles&) = delete;
  NoCoreFiles& operator=(const NoCoreFiles&) = delete;
  rlimit saved{};
};

// Every signal whose default action ends a process and that comes from
// outside it (a user, a shell, a timer, a limit), Ctrl-Break's SIGINT
// included.
std::vector<int> EndingSignals() {
  return {SIGTERM,   SIGHUP,  SIGQUIT, SIGINT, SIGUSR1,   SIGUSR2,  SIGALRM, SIGXCPU,
          SIGVTALRM, SIGPROF, SIGPWR,  SIGIO,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
}

int StatusAfter(int signal) { return signal == SIGINT ? 255 : 128 + signal; }

// The ends a user or the system can ask for during a keyboard wait: the terminal
// gets its echo and line mode back, and the run ends by the signal's own
// default action, so that the shell sees the signal; the counts are still
// written, with the status the shell sees.
TEST(Robustness, EndingSignalsDuringAKeyboardWaitPutTheTerminalBack) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string full = Output(machine, 1, -1, false);
  const std::string upToFirstPrompt = full.substr(0, full.find(kPagerPrompt) + kPagerPrompt.size());
  const NoCoreFiles noCoreFiles;
  for (int signal : EndingSignals()) {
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
    const int status = StatusAfter(signal);
    EXPECT_EQ(r.status, status);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, status))) << r.stats;
    EXPECT_TRUE(r.terminalEcho);
    EXPECT_TRUE(r.terminalCanonical);
    EXPECT_FALSE(Exists(work.File(kDumpName)));
  }
}

// The same during the dump: the new dump, written under a hidden name
// beside the older one, is removed and the older one stays. The run is
// stopped (SIGSTOP) as soon as the hidden file appears, the signal sent, and
// the run continued; a run that got past its dump before it was stopped is
// made again.
TEST(Robustness, EndingSignalsDuringTheDumpRemoveTheUnfinishedFile) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const NoCoreFiles noCoreFiles;
  const std::string older = "an older dump\r\n";
  for (int signal : EndingSignals()) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signal));
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      const WorkDirectory work;
      WriteFile(work.File(kDumpName), older);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, work.path.c_str(), IN_CREATE), 0);
      bool stoppedInTheDump = false;
      SimRun run;
      run.workDirectory = work.path;
      run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
      run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
      run.whileRunning = [&](pid_t pid) {
        alignas(inotify_event) char events[4096];
        for (;;) {
          pollfd p{watch, POLLIN, 0};
          if (::poll(&p, 1, 30000) <= 0) return;
          const ssize_t n = ::read(watch, events, sizeof events);
          for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len > 0 && std::string(e->name).rfind("." + kDumpName + "-", 0) == 0) {
              ::kill(pid, SIGSTOP);
              stoppedInTheDump = Exists(work.File(e->name));
              ::kill(pid, signal);
              ::kill(pid, SIGCONT);
              return;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
          }
        }
      };
      const SimResult r = RunSim(run);
      ::close(watch);
      if (!stoppedInTheDump || r.status == 0) continue;  // the dump was done first: once more
      caught = true;
      EXPECT_EQ(r.status, StatusAfter(signal));
      EXPECT_EQ(r.errors, "");
      EXPECT_TRUE(EndsWith(r.stats, " exit=" + std::to_string(StatusAfter(signal)))) << r.stats;
      EXPECT_EQ(Snapshot(work.path), (std::map<std::string, std::string>{
                                         {kDumpName, older}, {"Vendor.PCI", ReadFile(Fixture("robust_vendor.pci"))}}));
    }
    EXPECT_TRUE(caught) << "no run was stopped while it wrote its dump";
  }
}

// A signal that was ignored when the run started (nohup's SIGHUP, the SIGINT
// and SIGQUIT of a script's background job) stays ignored: sent during the
// capture, it changes nothing, and the run ends with its dump and status 0.
TEST(Robustness, ASignalIgnoredAtStartStaysIgnored) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const NoCoreFiles noCoreFiles;
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGALRM, SIGTSTP}) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signal));
    const WorkDirectory work;
    const std::string log = work.File("ports.fifo");
    PortLogHold hold(log, "CLI", 40, [signal](pid_t pid) { return ::kill(pid, signal) == 0; });
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", "", "--port-log", log};
    run.programArguments = {"NOSCREEN", "DUMP=" + kDumpName};
    run.inChild = [signal] { ::signal(signal, SIG_IGN); };
    const SimResult r = RunSim(run);
    ASSERT_TRUE(hold.Interrupted());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(EndsWith(r.stats, StatsTail(-1, 0))) << r.stats;
    EXPECT_EQ(ReadFile(work.File(kDumpName)), Dump(StoredFunctions(machine, 1, -1)));
  }
}

// ---- Stop and continue at the pager ------------------------------------------

// The terminal's modes as a second opening of it sees them.
struct Modes {
  bool canonical = false;
  bool echo = false;
};

Modes TerminalModes(const std::string& slave) {
  Modes modes;
  const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
    modes.canonical = (t.c_lflag & ICANON) != 0;
    modes.echo = (t.c_lflag & ECHO) != 0;
  }
  if (fd >= 0) ::close(fd);
  return modes;
}

// The modes once the line mode is as asked, or after 3 s.
Modes ModesOnceLineModeIs(const std::string& slave, bool canonical) {
  Modes modes = TerminalModes(slave);
  for (int i = 0; i < 300 && modes.canonical != canonical; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    modes = TerminalModes(slave);
  }
  return modes;
}

// The state letter of /proc/PID/stat (R, S, T, Z, ...).
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

bool WaitForState(pid_t pid, bool stopped) {
  for (int i = 0; i < 3000; ++i) {
    const char state = ProcessState(pid);
    if ((state == 'T') == stopped && state != '?') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Ctrl-Z at the pager and then fg, as a job-control shell does them: the run
// is a job in a process group of its own in the foreground of a terminal.
// While it is stopped the terminal reads lines with echo, as the shell
// wants; once continued it is back in the pager's single-key modes, and a
// single key (no Enter) goes on to the next page.
TEST(Robustness, StopAtThePagerGivesTheTerminalBackAndContinueTakesItAgain) {
  const WorkDirectory machineDir;
  const std::vector<Function> machine = LargeMachine(false);
  const std::string machinePath = WriteMachine(machineDir.path, false);
  const std::string full = Output(machine, 1, -1, false);
  const size_t firstPrompt = full.find(kPagerPrompt) + kPagerPrompt.size();
  const WorkDirectory work;
  const std::string dumpArgument = "DUMP=" + kDumpName;

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  int out[2], job[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(job), 0);
  const pid_t shell = ::fork();
  if (shell == 0) {
    // The shell: a session on the terminal, the job in a group of its own.
    ::setsid();
    const int tty = ::open(slave.c_str(), O_RDWR);
    const pid_t run = ::fork();
    if (run == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(tty, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      ::dup2(tty, 0);
      ::dup2(out[1], 1);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      if (::chdir(work.path.c_str()) != 0) ::_exit(127);
      ::execl(FERRO_SIM_PATH, FERRO_SIM_PATH, "--machine", machinePath.c_str(), "--", dumpArgument.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(run, run);
    if (::write(job[1], &run, sizeof run) != sizeof run) ::_exit(127);
    int status = 0;
    ::waitpid(run, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ::close(out[1]);
  ::close(job[1]);
  pid_t run = -1;
  ASSERT_EQ(::read(job[0], &run, sizeof run), static_cast<ssize_t>(sizeof run));
  ::close(job[0]);

  std::string output;
  auto readUntil = [&](size_t length) {
    char buffer[65536];
    while (output.size() < length) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return false;
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) return false;
      output.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };
  ASSERT_TRUE(readUntil(firstPrompt));
  // The prompt is written out just before the wait sets its modes.
  const Modes waiting = ModesOnceLineModeIs(slave, false);
  EXPECT_FALSE(waiting.canonical);
  EXPECT_FALSE(waiting.echo);

  ::kill(run, SIGTSTP);
  EXPECT_TRUE(WaitForState(run, true)) << "the run did not stop";
  const Modes stopped = TerminalModes(slave);
  EXPECT_TRUE(stopped.canonical);
  EXPECT_TRUE(stopped.echo);

  ::kill(run, SIGCONT);
  EXPECT_TRUE(WaitForState(run, false)) << "the run did not go on";
  // The continue handler has run once the process is no longer stopped;
  // give it its moment to set the modes.
  Modes continued = ModesOnceLineModeIs(slave, false);
  EXPECT_FALSE(continued.canonical);
  EXPECT_FALSE(continued.echo);

  // A stop that cannot be caught (SIGSTOP), after which the shell has set
  // its own modes: the continue takes the pager's modes again.
  ::kill(run, SIGSTOP);
  EXPECT_TRUE(WaitForState(run, true)) << "the run did not stop";
  {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    t.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
  }
  ::kill(run, SIGCONT);
  EXPECT_TRUE(WaitForState(run, false)) << "the run did not go on";
  continued = ModesOnceLineModeIs(slave, false);
  EXPECT_FALSE(continued.canonical);
  EXPECT_FALSE(continued.echo);

  // One key, without Enter, goes on to the next page.
  ASSERT_EQ(::write(master, "x", 1), 1);
  const size_t secondPrompt = full.find(kPagerPrompt, firstPrompt) + kPagerPrompt.size();
  EXPECT_TRUE(readUntil(secondPrompt)) << "the pager did not take a single key after the continue";
  EXPECT_EQ(output.substr(0, secondPrompt), full.substr(0, secondPrompt));

  ::kill(run, SIGINT);
  int status = 0;
  ::waitpid(shell, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const Modes after = TerminalModes(slave);
  EXPECT_TRUE(after.canonical);
  EXPECT_TRUE(after.echo);
  ::close(out[0]);
  ::close(master);
}

// ---- Before the run --------------------------------------------------------

// The signals the process catches, from /proc/PID/status (SigCgt).
unsigned long long CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// True once the process runs the simulator (its exec is done).
bool RunsTheSimulator(pid_t pid) {
  char target[4096];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  char real[4096];
  return n > 0 && ::realpath(FERRO_SIM_PATH, real) != nullptr && std::string(target, static_cast<size_t>(n)) == real;
}

// The handlers are in place before any work: a Ctrl-Break or SIGTERM that
// comes while the simulator still reads a large machine file (55 MB) ends
// the run as it ends the run anywhere else, with the counts written. The
// signal is sent as soon as the process catches it and before it has opened
// its stats file, which it does only once the machine is read.
TEST(Robustness, SignalsWhileTheMachineFileLoadsEndTheRunWithItsStats) {
  const WorkDirectory machineDir;
  const std::string machinePath = WriteEveryFunctionMachine(machineDir.path);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(std::string("signal ") + strsignal(signal));
    const WorkDirectory work;
    const std::string stats = work.File(".stats");
    bool sentDuringTheLoad = false;
    SimRun run;
    run.workDirectory = work.path;
    run.simulatorOptions = {"--machine", machinePath, "--keys", ""};
    run.programArguments = {"NOSCREEN"};
    run.whileRunning = [&](pid_t pid) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!RunsTheSimulator(pid) && std::chrono::steady_clock::now() < until) {
      }
      while (std::chrono::steady_clock::now() < until) {
        if (Exists(stats)) return;  // the machine is read: too late
        if ((CaughtSignals(pid) >> (signal - 1) & 1) != 0) {
          sentDuringTheLoad = !Exists(stats);
          ::kill(pid, signal);
          return;
        }
      }
    };
    const SimResult r = RunSim(run);
    EXPECT_TRUE(sentDuringTheLoad) << "the handler was not in place while the machine file was read";
    EXPECT_EQ(r.status, StatusAfter(signal));
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.stats, "config_reads=0 port_reads=0 port_writes=0 waited_ms=0 records=0 exit=" +
                           std::to_string(StatusAfter(signal)));
  }
}

}  // namespace
}  // namespace ferro
