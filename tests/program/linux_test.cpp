// The Linux build's setup failures: with --ports where the kernel refuses
// port access, on the kernel path without the kernel's files, and with an
// unknown option: the message on standard error, status 2, nothing of the
// program's own. Where the kernel grants port access (root on real
// hardware), the --ports run is a real scan and ends with status 0.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace ferro {
namespace {

std::string Slurp(const std::string& path) {
  std::string data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
  }
  return data;
}

struct Ran {
  int status;
  std::string output;
  std::string errors;
};

// Runs the shell command line, in which FERROLIST (if there) stands for the
// program.
Ran RunLinux(const std::string& line) {
  char dir[] = "/tmp/ferro-linux-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  std::string command = line;
  const size_t at = command.find("FERROLIST");
  if (at != std::string::npos) command.replace(at, 9, std::string("'") + FERRO_LINUX_PATH + "'");
  const int status = std::system(("(" + command + ") </dev/null >" + out + " 2>" + err).c_str());
  Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  ::rmdir(dir);
  return ran;
}

TEST(LinuxBuild, RefusedPortAccessIsOneLineAndStatus2) {
  const Ran ran = RunLinux("FERROLIST --ports NOSCREEN");
  const int status = ran.status;
  const std::string& output = ran.output;
  const std::string& errors = ran.errors;
  if (status == 0) {
    // Port access granted: a real machine was scanned.
    EXPECT_EQ(output.rfind("Ferrolist Version ", 0), 0u);
    GTEST_SKIP() << "this kernel grants port access; the refusal cannot be shown here";
  }
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output, "");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;  // exactly one line
  EXPECT_EQ(errors.rfind("ferrolist: ", 0), 0u);
}

TEST(LinuxBuild, AnUnknownOptionIsNamedWithTheUsageAndStatus2) {
  const Ran ran = RunLinux("FERROLIST --port NOSCREEN");
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.output, "");
  EXPECT_EQ(ran.errors,
            "ferrolist: unknown option '--port'\n"
            "usage: ferrolist [--ports] [--] [KEYWORDS]\n");
}

// Without sysfs (here hidden by an empty file system over /sys in a mount
// namespace of the test's own) the kernel path cannot start.
TEST(LinuxBuild, TheKernelPathWithoutTheKernelsFilesIsOneLineAndStatus2) {
  if (RunLinux("unshare -m true").status != 0) GTEST_SKIP() << "this machine refuses a private mount namespace";
  const Ran ran = RunLinux("unshare -m sh -c 'mount -t tmpfs none /sys && exec FERROLIST NOSCREEN'");
  EXPECT_EQ(ran.status, 2) << ran.errors;
  EXPECT_EQ(ran.output, "");
  EXPECT_EQ(ran.errors,
            "ferrolist: the kernel's PCI configuration files are missing (/sys/bus/pci/devices: No such file or "
            "directory): mount sysfs on /sys, or use ferrolist --ports for the raw I/O ports\n");
}

}  // namespace
}  // namespace ferro
