// The Linux build's extended configuration space from a folder laid out as
// the kernel's /sys/bus/pci/devices: which machine has the window, and what
// each function's file gives beyond FFh.
#include "platform/linux/sysfs_extended_config.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ferro {
namespace {

using linux_host::SysfsExtendedConfig;

class DevicesFolder {
 public:
  DevicesFolder() {
    char name[] = "/tmp/ferro-sysfs-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~DevicesFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

  // A function's config file of size bytes, byte i holding (i * 3 + seed).
  void Function(const char* name, unsigned size, unsigned seed) {
    const std::string folder = path_ + "/" + name;
    std::filesystem::create_directory(folder);
    std::ofstream file(folder + "/config", std::ios::binary);
    for (unsigned i = 0; i < size; ++i) file.put(static_cast<char>((i * 3 + seed) & 0xFF));
  }

 private:
  std::string path_;
};

uint32_t Expected(unsigned offset, unsigned seed) {
  uint32_t value = 0;
  for (unsigned i = 0; i < 4; ++i) value |= static_cast<uint32_t>(((offset + i) * 3 + seed) & 0xFF) << (8 * i);
  return value;
}

TEST(SysfsExtendedConfig, AFunctionsFileOf4096BytesGivesItsDwordsAndOthersReadAllOnes) {
  DevicesFolder devices;
  devices.Function("0000:00:00.0", 256, 1);
  devices.Function("0000:01:1f.7", 4096, 2);
  devices.Function("0000:fe:00.0", 4096, 5);
  SysfsExtendedConfig window(devices.path());
  ASSERT_TRUE(window.Open()) << window.Reason();
  EXPECT_TRUE(window.Covers(0));
  EXPECT_TRUE(window.Covers(0xFF));
  struct Case {
    uint8_t bus, device, function;
    uint16_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {0x01, 0x1F, 7, 0x100, Expected(0x100, 2)}, {0x01, 0x1F, 7, 0xFFC, Expected(0xFFC, 2)},
      {0xFE, 0x00, 0, 0x148, Expected(0x148, 5)},  // another file
      {0x01, 0x1F, 7, 0x200, Expected(0x200, 2)},  // and back
      {0x00, 0x00, 0, 0x100, 0xFFFFFFFFu},         // a file of 256 bytes
      {0x02, 0x00, 0, 0x100, 0xFFFFFFFFu},         // no file
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_TRUE(window.ReadDword(c.bus, c.device, c.function, c.offset, value));
    EXPECT_EQ(value, c.value) << std::hex << int{c.bus} << ":" << int{c.device} << "." << int{c.function} << " "
                              << c.offset;
  }
}

TEST(SysfsExtendedConfig, WithoutAnyLongerFileTheKernelHasNoWindow) {
  DevicesFolder devices;
  devices.Function("0000:00:00.0", 256, 1);
  devices.Function("0000:00:01.0", 64, 1);
  SysfsExtendedConfig window(devices.path());
  EXPECT_FALSE(window.Open());
  EXPECT_FALSE(window.Covers(0));
  EXPECT_STREQ(window.Reason(), "the kernel gives no function more than 256 bytes of configuration space");

  SysfsExtendedConfig none(devices.path() + "/absent");
  EXPECT_FALSE(none.Open());
  EXPECT_EQ(std::string(none.Reason()), "the kernel's configuration files cannot be read (" + devices.path() +
                                            "/absent: No such file or directory)");
}

// Runs body in a child process in which every pread at offset gets the
// answer result (0: no bytes, else an errno value), as a failing or
// withholding kernel file gives it; what body returns comes back. Empty
// when this machine cannot install the filter.
std::string WithPreadAt(long offset, int result, const std::function<std::string()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(offset), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(result)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(3);
    }
    const std::string said = body();
    const bool written = ::write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(written ? 0 : 4);
  }
  ::close(pipe[1]);
  std::string said;
  char block[512];
  for (ssize_t n; (n = ::read(pipe[0], block, sizeof block)) > 0;) said.append(block, static_cast<size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "";
}

// One function's file that fails a read ends nothing for the others: that
// function reads all ones from then on, every other file is read as before,
// and the loss is one line at the end, counting the functions lost.
TEST(SysfsExtendedConfig, AFileThatFailsAReadCostsOnlyItsOwnFunctionAndIsToldAtTheEnd) {
  DevicesFolder devices;
  devices.Function("0000:00:01.0", 4096, 1);
  devices.Function("0000:00:02.0", 4096, 2);
  devices.Function("0000:00:03.0", 4096, 3);
  const std::string said = WithPreadAt(0x104, EIO, [&devices] {
    SysfsExtendedConfig window(devices.path());
    std::string log = window.Open() ? "" : "not open ";
    const auto read = [&](uint8_t device, uint16_t offset, unsigned seed) {
      uint32_t value = 0;
      const bool done = window.ReadDword(0, device, 0, offset, value);
      const uint32_t want = seed == 0 ? 0xFFFFFFFFu : Expected(offset, seed);
      if (!done || value != want) log += "wrong at " + std::to_string(device) + ":" + std::to_string(offset) + " ";
    };
    read(1, 0x100, 1);
    read(2, 0x100, 2);
    read(2, 0x104, 0);  // the read fails
    read(2, 0x108, 0);  // the function is lost
    read(3, 0x100, 3);  // the next function is read
    read(2, 0x100, 0);  // and the lost one stays lost
    read(1, 0x200, 1);
    log += window.Notes();
    read(3, 0x104, 0);  // a second function lost
    return log + window.Notes();
  });
  if (said.empty()) GTEST_SKIP() << "this machine cannot install a seccomp filter";
  const std::string tail = "): it is shown and dumped as all ones from there\n";
  EXPECT_EQ(said,
            "ferrolist: the extended configuration space of 1 function could not be read (the first: 00:02.0 "
            "(Input/output error at 104h)" +
                tail +
                "ferrolist: the extended configuration space of 2 functions could not be read (the first: "
                "00:02.0 (Input/output error at 104h)" +
                tail);
}

// A file that holds 4096 bytes but gives none beyond FFh (the kernel gives
// them only to root) leaves the kernel without a window for this user,
// before any function is read, with that reason.
TEST(SysfsExtendedConfig, BytesBeyondFFhThatTheKernelWithholdsMeanNoWindowForThisUser) {
  DevicesFolder devices;
  devices.Function("0000:00:01.0", 4096, 1);
  const std::string said = WithPreadAt(0x100, 0, [&devices] {
    SysfsExtendedConfig window(devices.path());
    const bool open = window.Open();
    return std::string(open ? "open" : "absent: ") + window.Reason() + "|" + window.Notes();
  });
  if (said.empty()) GTEST_SKIP() << "this machine cannot install a seccomp filter";
  EXPECT_EQ(said, "absent: the kernel gives configuration space beyond 64 bytes only to root|");
}

}  // namespace
}  // namespace ferro
