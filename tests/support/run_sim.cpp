#include "tests/support/run_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ferro::testing {

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll(); 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads fd to its end or until the deadline, whichever comes first; at the
// deadline the run is killed and timedOut set. Reading stops after the
// first line feed when firstLineOnly; the signal goes to the run once
// the text read ends with marker (when marker is not empty).
std::string ReadUntilEnd(int fd, pid_t pid, Clock::time_point deadline, const SimRun& run, bool firstLineOnly,
                         SimResult& result) {
  std::string data;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) {
      ::kill(pid, SIGKILL);
      result.timedOut = true;
      break;
    }
    const ssize_t n = ::read(fd, buffer, firstLineOnly ? 1 : sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (firstLineOnly && buffer[0] == '\n') break;
    if (!run.interruptWhenOutputEnds.empty() && !result.signalSent && EndsWith(data, run.interruptWhenOutputEnds)) {
      ::kill(pid, run.interruptSignal);
      result.signalSent = true;
    }
  }
  return data;
}

}  // namespace

std::string SourcePath(const std::string& relative) { return std::string(FERRO_SOURCE_DIR) + "/" + relative; }

std::string MakeTempDirectory() {
  char pattern[] = "/tmp/ferro-test-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  return made != nullptr ? made : "/tmp";
}

SimResult RunSim(const SimRun& run) {
  const std::string dir = run.workDirectory.empty() ? MakeTempDirectory() : run.workDirectory;
  const std::string statsPath = dir + "/.stats";
  if (!run.vendorList.empty()) {
    std::ifstream from(run.vendorList, std::ios::binary);
    std::ofstream to(dir + "/Vendor.PCI", std::ios::binary);
    to << from.rdbuf();
  }
  std::vector<std::string> args = run.launcher;
  args.insert(args.end(), {run.program.empty() ? FERRO_SIM_PATH : run.program, "--stats", statsPath});
  args.insert(args.end(), run.simulatorOptions.begin(), run.simulatorOptions.end());
  args.push_back("--");
  args.insert(args.end(), run.programArguments.begin(), run.programArguments.end());

  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  int master = -1;
  std::string slaveName;
  if (run.terminalKeyboard) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
    slaveName = ::ptsname(master);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    // The run starts with the file size limit's signal at its default
    // action, as from a shell, whatever this process does with it.
    ::signal(SIGXFSZ, SIG_DFL);
    if (run.terminalKeyboard) {
      ::setsid();
      const int slave = ::open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      ::dup2(slave, 0);
    } else {
      const int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
    }
    if (run.stdoutToDevFull) {
      ::dup2(::open("/dev/full", O_WRONLY), 1);
    } else if (run.standardOutput >= 0) {
      ::dup2(run.standardOutput, 1);
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (run.inChild) run.inChild();
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  std::thread watcher;
  if (run.whileRunning) watcher = std::thread(run.whileRunning, pid);
  SimResult result;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(run.limitSeconds);
  result.output = ReadUntilEnd(out[0], pid, deadline, run, run.closeOutputAfterFirstLine, result);
  ::close(out[0]);
  result.errors = ReadUntilEnd(err[0], pid, deadline, SimRun{}, false, result);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (watcher.joinable()) watcher.join();
  if (master >= 0) {
    const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    if (slave >= 0 && ::tcgetattr(slave, &modes) == 0) {
      result.terminalEcho = (modes.c_lflag & ECHO) != 0;
      result.terminalCanonical = (modes.c_lflag & ICANON) != 0;
    }
    if (slave >= 0) ::close(slave);
    ::close(master);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream stats(statsPath);
  std::getline(stats, result.stats);
  return result;
}

}  // namespace ferro::testing
