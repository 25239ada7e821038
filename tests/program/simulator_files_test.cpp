// The simulator's own files: a machine file that is not a capture (a
// directory, a FIFO, a device, a file beyond the size bound), the stats and
// the port log when they cannot be written, and standard descriptors that
// are closed at start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/program_texts.h"
#include "tests/support/run_sim.h"
#include "tests/support/shell_quote.h"

namespace ferro {
namespace {

using testing::kBanner;
using testing::MakeTempDirectory;
using testing::RunSim;
using testing::ShellQuoted;
using testing::SimResult;
using testing::SimRun;

constexpr off_t kMachineFileLimit = 256L * 1024 * 1024;  // as the man page states

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the simulator through the shell, so that a case can close its
// standard descriptors; a run that blocks is ended after 10 s (status 124).
// Standard output and error land in dir/out and dir/err unless the case's
// redirections say otherwise.
SimResult RunShell(const std::string& dir, const std::string& arguments, const std::string& redirections) {
  const std::string command = "cd " + ShellQuoted(dir) + " && timeout 10 " + ShellQuoted(FERRO_SIM_PATH) + " " +
                              arguments + " " + redirections + "; echo $?";
  SimResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char status[16] = {};
  if (std::fgets(status, sizeof status, pipe) != nullptr) result.status = std::atoi(status);
  ::pclose(pipe);
  result.output = ReadFile(dir + "/out");
  result.errors = ReadFile(dir + "/err");
  return result;
}

TEST(SimulatorFiles, AMachineFileThatIsNotARegularFileOfBoundedSizeIsRefused) {
  const std::string dir = MakeTempDirectory();
  const std::string fifo = dir + "/fifo.lspci";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir + "/zero.lspci";
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  const std::string large = dir + "/large.lspci";
  const std::string function = "00:00.0 a host bridge\n00: 86 80 37 12 00 00 00 00 02 00 00 06 00 00 00 00\n";
  const std::string small = dir + "/small.lspci";
  std::ofstream(small) << function;
  std::ofstream(large) << function << "# ";
  ASSERT_EQ(::truncate(large.c_str(), kMachineFileLimit + 1), 0);
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {dir, "it is a directory"},
      {fifo, "it is not a regular file"},  // opening it would wait for a writer
      {link, "it is not a regular file"},  // /dev/zero never ends
      {"/dev/null", "it is not a regular file"},
      {large, "it is larger than 256 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SimResult r =
        RunShell(dir, "--stats stats --machine " + ShellQuoted(c.path) + " NOSCREEN", "> out 2> err < /dev/null");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors, "ferrolist-sim: " + c.path + ": cannot read the machine file: " + c.why + "\n");
    EXPECT_EQ(ReadFile(dir + "/stats"), "");  // the program did not start
  }

  // At the bound itself the file is read: the function, then a comment line
  // that runs to the last byte.
  ASSERT_EQ(::truncate(large.c_str(), kMachineFileLimit), 0);
  const SimResult atBound = RunSim({{"--machine", large}, {"NOSCREEN"}});
  const SimResult same = RunSim({{"--machine", small}, {"NOSCREEN"}});
  EXPECT_EQ(atBound.status, 0) << atBound.errors;
  EXPECT_EQ(atBound.errors, "");
  EXPECT_EQ(atBound.output, same.output);
  EXPECT_EQ(atBound.stats, same.stats);
  EXPECT_NE(same.stats.find(" records=2 exit=0"), std::string::npos) << same.stats;  // the function was found
  std::remove(large.c_str());
}

TEST(SimulatorFiles, StatsAndPortLogThatCannotBeWrittenEndWithStatus2) {
  const std::string dir = MakeTempDirectory();
  struct Case {
    const char* option;
    std::string path;
    const char* what;
    const char* why;
    bool programRuns;  // the file opened, its writes failed
  } cases[] = {
      {"--stats", dir + "/no/such/dir", "stats", "No such file or directory", false},
      {"--port-log", dir + "/no/such/dir", "port log", "No such file or directory", false},
      {"--stats", "/dev/full", "stats", "No space left on device", true},
      {"--port-log", "/dev/full", "port log", "No space left on device", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.path);
    const SimResult r = RunSim({{c.option, c.path, "--mechanism", "none"}, {"NOSCREEN"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.output, c.programRuns ? kBanner : "");
    EXPECT_EQ(r.errors, "ferrolist-sim: " + c.path + ": cannot write the " + c.what + ": " + c.why + "\n");
  }
  // The stats of a run whose port log failed tell the status it ended with.
  const SimResult logFailed = RunSim({{"--port-log", "/dev/full", "--mechanism", "none"}, {"NOSCREEN"}});
  EXPECT_EQ(logFailed.stats, "config_reads=32 port_reads=34 port_writes=32 waited_ms=0 records=1 exit=2");
}

// The stats and the port log replace whatever their files held: an older,
// longer file keeps nothing of its tail.
TEST(SimulatorFiles, StatsAndPortLogReplaceWhatTheFilesHeld) {
  const std::string fresh = MakeTempDirectory();
  ASSERT_EQ(RunShell(fresh, "--port-log ports.log --stats stats --mechanism none NOSCREEN", "> out 2> err").status, 0);
  const std::string older = MakeTempDirectory();
  const std::string filler(100000, 'x');
  std::ofstream(older + "/stats") << filler << "\n";
  std::ofstream(older + "/ports.log") << filler << "\n";
  ASSERT_EQ(RunShell(older, "--port-log ports.log --stats stats --mechanism none NOSCREEN", "> out 2> err").status, 0);
  EXPECT_EQ(ReadFile(older + "/stats"), "config_reads=32 port_reads=34 port_writes=32 waited_ms=0 records=1 exit=0\n");
  EXPECT_EQ(ReadFile(older + "/ports.log"), ReadFile(fresh + "/ports.log"));
}

TEST(SimulatorFiles, ClosedStandardDescriptorsAreTakenByNoFile) {
  // With standard output closed, the port log would be opened as descriptor
  // 1 and receive the listing.
  const std::regex logLine("(R|W) (8 [0-9A-F]{4} [0-9A-F]{2}|32 [0-9A-F]{4} [0-9A-F]{8})|CLI|STI");
  for (const char* closed : {">&-", "<&- >&- 2>&-", "<&- >&-", ">&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const std::string dir = MakeTempDirectory();
    const SimResult r =
        RunShell(dir, "--port-log ports.log --stats stats --mechanism none NOSCREEN", std::string(closed));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir + "/stats"), "config_reads=32 port_reads=34 port_writes=32 waited_ms=0 records=1 exit=0\n");
    std::istringstream log(ReadFile(dir + "/ports.log"));
    std::string line;
    unsigned lines = 0;
    while (std::getline(log, line)) {
      ++lines;
      EXPECT_TRUE(std::regex_match(line, logLine)) << line;
    }
    EXPECT_EQ(lines, 34u + 32u + 2u * 32u);  // each access, and CLI and STI around each configuration read
  }

  // Nor by the program's dump file, which would receive the listing too.
  const std::string reference = MakeTempDirectory();
  ASSERT_EQ(RunSim({{"--keys", std::string(40, ' ')}, {"DUMP=PCI.TXT"}, reference}).status, 0);
  const std::string dir = MakeTempDirectory();
  EXPECT_EQ(RunShell(dir, "--keys '" + std::string(40, ' ') + "' DUMP=PCI.TXT", "<&- >&- 2> err").status, 0);
  EXPECT_EQ(ReadFile(dir + "/PCI.TXT"), ReadFile(reference + "/PCI.TXT"));
}

// Waits until process pid blocks in a write to a full pipe. known tells
// whether the kernel shows where a process waits at all (/proc/PID/wchan
// names a function, not only 0 for "running"); false after 20 s.
bool BlocksInPipeWrite(pid_t pid, bool& known) {
  known = false;
  for (int waited = 0; waited < 20000; waited += 5) {
    const std::string wchan = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
    if (!wchan.empty() && wchan != "0") known = true;
    if (wchan.find("pipe_write") != std::string::npos) return true;
    ::usleep(5000);
  }
  return false;
}

// Waits until process pid has taken every signal sent to it (its handler
// ran, and the write it waited in has returned), at most 20 s.
void SignalTaken(pid_t pid) {
  const std::regex pending("(SigPnd|ShdPnd):\\s*0*[1-9a-f]");
  for (int waited = 0; waited < 20000; waited += 1) {
    if (!std::regex_search(ReadFile("/proc/" + std::to_string(pid) + "/status"), pending)) return;
    ::usleep(1000);
  }
}

TEST(SimulatorFiles, CtrlBreakWhileThePortLogWaitsForItsReaderLosesNoLine) {
  // The port log is a FIFO of one page that nobody reads, so the simulator
  // blocks writing to it; Ctrl-Break interrupts that write. The run must end
  // with 255 and its log must hold every access the stats count.
  const std::string dir = MakeTempDirectory();
  const std::string fifo = dir + "/ports.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a reader before the simulator opens it
  ASSERT_GE(reader, 0);
  ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::close(reader);
    ::execl(FERRO_SIM_PATH, FERRO_SIM_PATH, "--stats", "stats", "--keys", "", "--port-log", "ports.fifo", "NOSCREEN",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool known = false;
  const bool blocked = BlocksInPipeWrite(pid, known);
  if (blocked) {
    ::kill(pid, SIGINT);
    SignalTaken(pid);  // before the reader makes room, so that the wait is cut
  }
  std::string log;
  int status = 0;
  // The run ends within 30 s of the break; one still going then is killed.
  bool killed = false;
  for (int waited = 0;;) {
    char buffer[65536];
    const ssize_t n = ::read(reader, buffer, sizeof buffer);
    if (n > 0) {
      log.append(buffer, static_cast<size_t>(n));
    } else if (::waitpid(pid, &status, WNOHANG) == pid) {
      while (::read(reader, buffer, sizeof buffer) > 0) {
      }
      break;
    } else if (++waited == 30000) {
      killed = ::kill(pid, SIGKILL) == 0;
    } else {
      ::usleep(1000);
    }
  }
  ::close(reader);
  EXPECT_FALSE(killed) << "the run was still going 30 s after the break; its log ends "
                       << ::testing::PrintToString(log.substr(log.size() > 200 ? log.size() - 200 : 0));
  if (!known) GTEST_SKIP() << "this kernel does not show where a process waits (/proc/PID/wchan)";
  ASSERT_TRUE(blocked) << "the simulator never waited for the port log's reader";
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 255);
  EXPECT_EQ(ReadFile(dir + "/err"), "");
  unsigned long accesses = 0;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) accesses += line[0] == 'R' || line[0] == 'W';
  EXPECT_EQ(log.back(), '\n');
  const std::string stats = ReadFile(dir + "/stats");
  const std::regex counts(".* port_reads=([0-9]+) port_writes=([0-9]+) .* exit=255\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(stats, match, counts)) << stats;
  EXPECT_EQ(accesses, std::stoul(match[1]) + std::stoul(match[2]));
}

}  // namespace
}  // namespace ferro
