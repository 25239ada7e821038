#include "tests/support/run_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ferro::testing {

namespace {

std::string ReadAll(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads standard output to its end, sending the signal once it ends with
// marker; kills a run that shows nothing new for 60 s.
std::string ReadInterruptingAt(int fd, pid_t pid, const std::string& marker, int signal) {
  std::string data;
  bool sent = false;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (!sent && EndsWith(data, marker)) {
      ::kill(pid, signal);
      sent = true;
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
  std::vector<std::string> args = {FERRO_SIM_PATH, "--stats", statsPath};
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
    } else {
      ::dup2(out[1], 1);
    }
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  SimResult result;
  if (run.closeOutputAfterFirstLine) {
    char c = 0;
    while (::read(out[0], &c, 1) == 1) {
      result.output += c;
      if (c == '\n') break;
    }
  } else if (!run.interruptWhenOutputEnds.empty()) {
    result.output = ReadInterruptingAt(out[0], pid, run.interruptWhenOutputEnds, run.interruptSignal);
  } else {
    result.output = ReadAll(out[0]);
  }
  ::close(out[0]);
  result.errors = ReadAll(err[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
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
