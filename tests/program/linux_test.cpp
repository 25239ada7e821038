// The Linux build's setup failures: with --ports where the kernel refuses
// port access, on the kernel path without the kernel's files, and with an
// unknown option: the message on standard error, status 2, nothing of the
// program's own. Where the kernel grants port access (root on real
// hardware), the --ports run is a real scan and ends with status 0. A
// refusal says why: a user without the right, or a kernel that refuses even
// root (lockdown, made here by a seccomp filter).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/shell_quote.h"

namespace ferro {
namespace {

using testing::ShellQuoted;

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

// A copy of the program for runs as another user, in a folder of its own
// that any user may enter (0711, the copy 0755): the build's own file may
// lie below a folder closed to that user (root's home), and the program
// reads the vendor list from its own file. path is empty when the copy
// failed (the test has failed then).
struct ProgramCopy {
  ProgramCopy() {
    char made[] = "/tmp/ferro-linux-program-XXXXXX";
    if (::mkdtemp(made) == nullptr) {
      ADD_FAILURE() << "cannot make a folder for a copy of " << FERRO_LINUX_PATH;
      return;
    }
    dir = made;
    const std::string copy = dir + "/ferrolist";
    std::error_code copied;
    std::filesystem::copy_file(FERRO_LINUX_PATH, copy, copied);
    if (copied || ::chmod(copy.c_str(), 0755) != 0 || ::chmod(made, 0711) != 0) {
      ADD_FAILURE() << "cannot copy " << FERRO_LINUX_PATH << " to " << copy << ": " << copied.message();
      return;
    }
    path = copy;
  }
  ~ProgramCopy() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  std::string dir;
  std::string path;
};

// Runs the shell command line, in which each word FERROLIST stands for the
// program (the build's own, or a copy: ProgramCopy for another user). It
// becomes "$FERROLIST", a variable that the line's shell exports, so that
// it names the program as one word wherever it stands: directly, or inside
// the quotes of a command line of its own (sh -c '... FERROLIST ...'),
// however many blanks or quotes the path has.
Ran RunLinux(const std::string& line, const std::string& program = FERRO_LINUX_PATH) {
  char dir[] = "/tmp/ferro-linux-XXXXXX";
  EXPECT_NE(::mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  std::string command = line;
  for (size_t at = command.find("FERROLIST"); at != std::string::npos; at = command.find("FERROLIST", at + 12)) {
    command.replace(at, 9, "\"$FERROLIST\"");
  }
  const int status = std::system(("export FERROLIST=" + ShellQuoted(program) + "; (" + command + ") </dev/null >" +
                                  ShellQuoted(out) + " 2>" + ShellQuoted(err))
                                     .c_str());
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

// --help writes the usage and the options and keywords, --version the
// version line, on standard output with status 0; neither looks for the
// kernel's files or the ports (here hidden as in the test below, where the
// machine allows it).
TEST(LinuxBuild, HelpAndVersionAnswerOnStandardOutputWithStatus0) {
  const bool hide = RunLinux("unshare -m true").status == 0;
  const auto run = [hide](const std::string& options) {
    return RunLinux(hide ? "unshare -m sh -c 'mount -t tmpfs none /sys && exec FERROLIST " + options + "'"
                         : "FERROLIST " + options);
  };
  const Ran help = run("--help NOSCREEN");
  EXPECT_EQ(help.status, 0) << help.errors;
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.output.rfind("usage: ferrolist [--ports] [--] [KEYWORDS]\n", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("DUMP=FILE, ALL, TREE, CAPS, IRQ, EXT"), std::string::npos) << help.output;
  const Ran version = run("--ports --version");
  EXPECT_EQ(version.status, 0) << version.errors;
  EXPECT_EQ(version.errors, "");
  EXPECT_EQ(version.output, "ferrolist 3.00.03\u00DF\n");
}

// The kernel path as a user other than root, on this machine's own
// functions: the kernel gives that user the first 64 bytes, so every list
// of capabilities that root's run shows ends at 40h in one line that says
// so, none is decoded from the zeros in their place, and EXT says in one
// line why there is no extended space.
TEST(LinuxBuild, AUserOtherThanRootIsToldWhereTheBytesTheKernelGaveEnd) {
  const Ran root = RunLinux("FERROLIST ALL CAPS EXT");
  const ProgramCopy copy;
  const Ran user = RunLinux("setpriv --reuid=65534 --regid=65534 --clear-groups FERROLIST ALL CAPS EXT", copy.path);
  ASSERT_EQ(root.status, 0) << root.errors;
  ASSERT_EQ(user.status, 0) << user.errors;
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Functions whose list root's run shows: a function's lines after its
  // second line start with its first capability, "  [".
  const size_t listed = count(root.output, "\r\n  [");
  if (listed == 0) GTEST_SKIP() << "no function of this machine shows a capability list";
  EXPECT_EQ(count(user.output, "\r\n  ["), 0u) << user.output;
  EXPECT_GT(count(user.output, "  Capability list ends: pointer "), 0u) << user.output;
  EXPECT_EQ(count(user.output, " bytes this user may read\r\n"),
            count(user.output, "  Capability list ends: pointer "));
  if (root.output.find("No extended space: ") == std::string::npos) {
    EXPECT_NE(user.output.find("No extended space: the kernel gives configuration space beyond 64 bytes only to root"),
              std::string::npos);
  }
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

// A made-up devices folder of the kernel, three PCI Express functions on
// bus 0, each with a serial number at 100h: 00.0 and 02.0 in files of 300h
// bytes, 01.0 in a file of 4096 whose serial number at 100h leads to a
// second one at 400h, an offset only its file holds.
std::string WriteFailingSysfs(const std::string& dir) {
  const std::string devices = dir + "/devices";
  for (unsigned device = 0; device < 3; ++device) {
    std::vector<uint8_t> bytes(device == 1 ? 4096 : 0x300, 0);
    const uint8_t header[] = {0x86, 0x80, static_cast<uint8_t>(0x10 + device), 0x12, 0x06, 0x00, 0x10, 0x00, 0x01, 0x00,
                              0x00, 0x02};
    std::copy(std::begin(header), std::end(header), bytes.begin());
    bytes[0x34] = 0x40;
    bytes[0x40] = 0x10;  // PCI Express v2 endpoint
    bytes[0x42] = 0x02;
    const uint8_t serial[] = {0x03,
                              0x00,
                              0x01,
                              static_cast<uint8_t>(device == 1 ? 0x40 : 0x00),
                              static_cast<uint8_t>(device),
                              0x00,
                              0x00,
                              0x00,
                              0x11,
                              0x22,
                              0x33,
                              0x44};
    std::copy(std::begin(serial), std::end(serial), bytes.begin() + 0x100);
    if (device == 1) {
      std::copy(std::begin(serial), std::end(serial), bytes.begin() + 0x400);
      bytes[0x403] = 0x00;  // the chain ends there
    }
    char name[32];
    std::snprintf(name, sizeof name, "/0000:00:%02x.0", device);
    std::filesystem::create_directories(devices + name);
    std::ofstream(devices + name + "/config", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return devices;
}

// Runs ferrolist with words in a mount namespace of its own, the folder
// devices mounted over the kernel's, every pread at offset 400h failing
// with EIO; -1 when this machine allows neither.
int RunOverFailingSysfs(const std::string& devices, const std::string& dir, const std::vector<const char*>& words,
                        std::string& output, std::string& errors) {
  const std::string out = dir + "/out", err = dir + "/err";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(devices.c_str(), "/sys/bus/pci/devices", nullptr, MS_BIND, nullptr) != 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(125);
    }
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x400, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(125);
    }
    std::vector<const char*> argv = {FERRO_LINUX_PATH};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back(nullptr);
    ::execv(FERRO_LINUX_PATH, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  output = Slurp(out);
  errors = Slurp(err);
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status == 125 ? -1 : status;
}

// One function's configuration file that fails a read beyond FFh costs that
// function alone: the function after it is listed and dumped with its
// extended space, and one line at the end says what was lost, in the
// listing's run and in the dump's, which says nothing else.
TEST(LinuxBuild, AConfigurationFileThatFailsCostsOnlyItsFunctionAndIsToldAtTheEnd) {
  char made[] = "/tmp/ferro-linux-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string dir = made;
  const std::string devices = WriteFailingSysfs(dir);
  const std::string note =
      "ferrolist: the extended configuration space of 1 function could not be read (the first: 00:01.0 "
      "(Input/output error at 400h)): it is shown and dumped as all ones from there\n";
  std::string output, errors;
  const int listed = RunOverFailingSysfs(devices, dir, {"ALL", "EXT"}, output, errors);
  if (listed == -1) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "this machine gives no private mount namespace or seccomp filter";
  }
  EXPECT_EQ(listed, 0);
  EXPECT_EQ(errors, note);
  EXPECT_NE(output.find("  [100h] 0003h Device Serial Number v1 44-33-22-11-00-00-00-02"), std::string::npos) << output;
  EXPECT_EQ(output.find("Extended space ends"), std::string::npos) << output;
  const int dumped = RunOverFailingSysfs(devices, dir, {"NOSCREEN", "ALL", "EXT", "DUMP=DUMP.TXT"}, output, errors);
  EXPECT_EQ(dumped, 0);
  EXPECT_EQ(errors, note);
  const std::string dump = Slurp(dir + "/DUMP.TXT");
  const size_t third = dump.find("Bus=00h, Device=02h, Function=0h");
  ASSERT_NE(third, std::string::npos);
  EXPECT_NE(dump.find("100 = 03  101 = 00  102 = 01  103 = 00", third), std::string::npos);
  EXPECT_NE(dump.find("400 = FF", dump.find("Bus=00h, Device=01h, Function=0h")), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Runs ferrolist --ports NOSCREEN with ioperm answering EPERM, as a locked-down
// kernel answers it, as root or as another user; false when the filter
// cannot be installed. Both run a copy of the program (ProgramCopy), which
// the other user may reach.
bool RunWithPortsRefused(bool asRoot, int& status, std::string& output, std::string& errors) {
  char dir[] = "/tmp/ferro-linux-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return false;
  const std::string out = std::string(dir) + "/out", err = std::string(dir) + "/err";
  const ProgramCopy copy;
  if (copy.path.empty()) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (!asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioperm, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(126);
    }
    ::execl(copy.path.c_str(), copy.path.c_str(), "--ports", "NOSCREEN", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(child, &raw, 0);
  output = Slurp(out);
  errors = Slurp(err);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) == 125 || WEXITSTATUS(raw) == 126) return false;
  status = WEXITSTATUS(raw);
  return true;
}

TEST(LinuxBuild, APortRefusalSaysWhetherTheUserOrTheKernelRefuses) {
  int status = -1;
  std::string output, errors;
  ASSERT_EQ(::geteuid(), 0u) << "this test runs as root, to be refused as root";
  ASSERT_TRUE(RunWithPortsRefused(true, status, output, errors)) << "no seccomp filter on this machine";
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors,
            "ferrolist: the kernel refuses I/O port access even to root (kernel lockdown, as under Secure Boot): "
            "run it without --ports, to read configuration space through the kernel\n");

  ASSERT_TRUE(RunWithPortsRefused(false, status, output, errors));
  EXPECT_EQ(status, 2);
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors,
            "ferrolist: no permission for I/O ports 0CF8h-0CFFh: run it as root (sudo ferrolist), or use "
            "ferrolist-sim to replay a machine\n");
}

}  // namespace
}  // namespace ferro
