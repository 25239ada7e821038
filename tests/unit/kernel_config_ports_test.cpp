// The Linux build's kernel path: mechanism 1 answered from the kernel's
// configuration files, here a fake devices folder in a temporary directory.
#include "platform/linux/kernel_config_ports.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/linux_options.h"
#include "platform/sim/chipset.h"

namespace ferro::linux_host {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

uint32_t Address(unsigned bus, unsigned device, unsigned function, unsigned offset) {
  return 0x80000000u | (bus << 16) | (device << 11) | (function << 8) | offset;
}

// Configuration bytes whose every dword differs: byte i is i plus a seed.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  return bytes;
}

uint32_t DwordOf(const std::vector<uint8_t>& bytes, unsigned offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// A devices folder as the kernel shows it: one directory per function,
// named 0000:BB:DD.F, holding its config file.
class FakeDevices {
 public:
  FakeDevices() {
    char pattern[] = "/tmp/ferro-sysfs-XXXXXX";
    root_ = ::mkdtemp(pattern);
    folder_ = root_ + "/devices";
    std::filesystem::create_directory(folder_);
  }
  ~FakeDevices() { std::filesystem::remove_all(root_); }
  const std::string& Folder() const { return folder_; }
  const std::string& Root() const { return root_; }

  std::string FunctionFolder(unsigned bus, unsigned device, unsigned function) const {
    char name[32];
    std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x", bus, device, function);
    return folder_ + name;
  }
  std::string ConfigFile(unsigned bus, unsigned device, unsigned function) const {
    return FunctionFolder(bus, device, function) + "/config";
  }
  void Add(unsigned bus, unsigned device, unsigned function, const std::vector<uint8_t>& bytes) const {
    std::filesystem::create_directories(FunctionFolder(bus, device, function));
    std::ofstream(ConfigFile(bus, device, function), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void Remove(unsigned bus, unsigned device, unsigned function) const {
    std::filesystem::remove_all(FunctionFolder(bus, device, function));
  }
  // The function's config file as a link to target.
  void Link(unsigned bus, unsigned device, unsigned function, const std::string& target) const {
    std::filesystem::create_directories(FunctionFolder(bus, device, function));
    std::filesystem::remove(ConfigFile(bus, device, function));
    std::filesystem::create_symlink(target, ConfigFile(bus, device, function));
  }

 private:
  std::string root_;
  std::string folder_;
};

uint32_t Read(KernelConfigPorts& ports, uint32_t address) {
  ports.Out32(kConfigAddressPort, address);
  return ports.In32(kConfigDataPort);
}

TEST(KernelConfigPorts, TheDataPortReadsTheDwordOfTheAddressedFunctionFromItsFile) {
  FakeDevices devices;
  const std::vector<uint8_t> host = Pattern(256, 0x10), card = Pattern(4096, 0x80), last = Pattern(256, 0x33);
  devices.Add(0, 0, 0, host);
  devices.Add(0x81, 0x1F, 7, card);
  devices.Add(0xFF, 0x1F, 7, last);
  KernelConfigPorts ports(devices.Folder());
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t want;
  } cases[] = {
      {"offset 0", Address(0, 0, 0, 0), DwordOf(host, 0)},
      {"offset FCh", Address(0, 0, 0, 0xFC), DwordOf(host, 0xFC)},
      {"the address's two low bits are not the offset's", Address(0, 0, 0, 0x0B), DwordOf(host, 0x08)},
      {"bits 30-24 are not looked at", Address(0, 0, 0, 0x10) | 0x7F000000u, DwordOf(host, 0x10)},
      {"another function of another bus", Address(0x81, 0x1F, 7, 0x3C), DwordOf(card, 0x3C)},
      {"back to the first file", Address(0, 0, 0, 0x40), DwordOf(host, 0x40)},
      {"bus FFh, device 31, function 7", Address(0xFF, 0x1F, 7, 0x04), DwordOf(last, 0x04)},
      {"an absent function", Address(0, 1, 0, 0), kAllOnes},
      {"an absent function of a present device", Address(0, 0, 1, 0), kAllOnes},
      {"the enable bit clear", Address(0, 0, 0, 0) & 0x7FFFFFFFu, kAllOnes},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(ports, c.address), c.want) << c.name;
  EXPECT_EQ(ports.Notes(), "");
}

TEST(KernelConfigPorts, OtherPortsAnswerAsAMechanism1ChipsetDoes) {
  FakeDevices devices;
  devices.Add(0, 0, 0, Pattern(256, 0));
  KernelConfigPorts ports(devices.Folder());
  // At start the address register holds 0, as DEBUG's first look shows.
  for (uint16_t port = 0x0CF8; port <= 0x0CFB; ++port) EXPECT_EQ(ports.In8(port), 0x00) << port;
  ports.Out32(kConfigAddressPort, 0x8012345Cu);
  EXPECT_EQ(ports.In8(0x0CF8), 0x5C);
  EXPECT_EQ(ports.In8(0x0CF9), 0x34);
  EXPECT_EQ(ports.In8(0x0CFA), 0x12);
  EXPECT_EQ(ports.In8(kConfigAddressTopPort), 0x80);
  EXPECT_EQ(ports.In8(0x0CFC), 0xFF);
  // Mechanism 2: the key and forward writes are not kept, the window is
  // all ones, and a 32-bit write elsewhere leaves the address alone.
  ports.Out8(kConfigKeyPort, 0x80);
  ports.Out8(kConfigForwardPort, 0x00);
  EXPECT_EQ(ports.In8(kConfigKeyPort), 0x5C);
  EXPECT_EQ(ports.In32(kConfigWindowBase), kAllOnes);
  ports.Out32(0x0CFC, 0x80000000u);
  EXPECT_EQ(ports.In8(kConfigAddressTopPort), 0x80);
  EXPECT_EQ(ports.In8(0x0CF8), 0x5C);
  EXPECT_EQ(ports.In32(0x0CF8), kAllOnes);
}

// The same port accesses on the simulated chipset and on the kernel path,
// over the same bytes, answer alike: the mechanism-1 rule is one.
TEST(KernelConfigPorts, AnswersEveryAccessAsTheSimulatedChipsetOnTheSameBytes) {
  FakeDevices devices;
  sim::MachineFunctions functions;
  const struct {
    uint8_t bus, device, function, seed;
  } present[] = {{0, 0, 0, 1}, {0, 7, 0, 2}, {0, 7, 1, 3}, {0, 31, 7, 4}, {2, 0, 0, 5}, {0xFF, 3, 0, 6}};
  for (const auto& p : present) {
    const std::vector<uint8_t> bytes = Pattern(256, p.seed);
    devices.Add(p.bus, p.device, p.function, bytes);
    sim::ConfigBytes image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    functions[{p.bus, p.device, p.function}] = image;
  }
  sim::Chipset chipset(ConfigMechanism::One, functions);
  KernelConfigPorts ports(devices.Folder());
  unsigned compared = 0;
  auto same8 = [&](uint16_t port) {
    EXPECT_EQ(ports.In8(port), chipset.In8(port)) << "8-bit read of " << std::hex << port;
    ++compared;
  };
  auto same32 = [&](uint16_t port) {
    EXPECT_EQ(ports.In32(port), chipset.In32(port)) << "32-bit read of " << std::hex << port;
    ++compared;
  };
  auto write32 = [&](uint16_t port, uint32_t value) {
    ports.Out32(port, value);
    chipset.Out32(port, value);
  };
  auto write8 = [&](uint16_t port, uint8_t value) {
    ports.Out8(port, value);
    chipset.Out8(port, value);
  };
  for (uint16_t port = 0x0CF8; port <= 0x0CFF; ++port) same8(port);
  for (unsigned bus : {0u, 2u, 0xFFu}) {
    for (unsigned device = 0; device < 32; ++device) {
      for (unsigned function = 0; function < 8; ++function) {
        for (unsigned offset : {0x00u, 0x0Eu, 0x3Cu, 0xFDu}) {
          write32(kConfigAddressPort, Address(bus, device, function, offset));
          same32(kConfigDataPort);
        }
        same8(kConfigAddressTopPort);
      }
    }
  }
  write32(kConfigAddressPort, 0x00000800u);  // enable bit clear
  same32(kConfigDataPort);
  write8(kConfigKeyPort, 0x80);
  write8(kConfigForwardPort, 0x00);
  for (uint16_t port : {kConfigWindowBase, uint16_t(0xC700), uint16_t(0xCFFC)}) same32(port);
  for (uint16_t port = 0x0CF8; port <= 0x0CFF; ++port) same8(port);
  EXPECT_GT(compared, 3000u);
}

TEST(KernelConfigPorts, BytesTheFileDoesNotGiveRead00hAndTheRunNotesTheFirst) {
  struct Case {
    const char* name;
    size_t length;  // of the config file
    unsigned offset;
    uint32_t want;  // with the pattern seed 0
    const char* note;
  } cases[] = {
      {"the 64 bytes a user gets: the last of them", 64, 0x3C, 0x3F3E3D3Cu, ""},
      {"the 64 bytes a user gets: the first dword beyond", 64, 0x40, 0x00000000u,
       "ferrolist: configuration space beyond 3Fh was not readable for this user: those bytes read 00h "
       "(run as root to read all of it)\n"},
      {"a file that ends inside a dword", 0x42, 0x40, 0x00004140u,
       "ferrolist: configuration space beyond 41h was not readable for this user: those bytes read 00h "
       "(run as root to read all of it)\n"},
      {"an empty file", 0, 0x00, 0x00000000u,
       "ferrolist: the configuration space was not readable for this user: its bytes read 00h\n"},
      {"a file of 256 bytes, read at FCh", 256, 0xFC, 0xFFFEFDFCu, ""},
  };
  for (const Case& c : cases) {
    FakeDevices devices;
    devices.Add(0, 3, 0, Pattern(c.length, 0));
    KernelConfigPorts ports(devices.Folder());
    EXPECT_EQ(Read(ports, Address(0, 3, 0, c.offset)), c.want) << c.name;
    EXPECT_EQ(ports.Notes(), c.note) << c.name;
  }
}

TEST(KernelConfigPorts, TheNoteNamesTheLowestOffsetNotGivenInTheRun) {
  FakeDevices devices;
  devices.Add(0, 1, 0, Pattern(128, 0));
  devices.Add(0, 2, 0, Pattern(64, 0));
  devices.Add(0, 4, 0, Pattern(96, 0));
  KernelConfigPorts ports(devices.Folder());
  for (unsigned device : {1u, 2u, 4u}) {
    for (unsigned offset = 0; offset < 256; offset += 4) Read(ports, Address(0, device, 0, offset));
  }
  EXPECT_EQ(ports.Notes(),
            "ferrolist: configuration space beyond 3Fh was not readable for this user: those bytes read 00h "
            "(run as root to read all of it)\n");
}

TEST(KernelConfigPorts, AFunctionThatVanishesReadsAllOnesAndOneThatComesBackIsReadAgain) {
  FakeDevices devices;
  const std::vector<uint8_t> bytes = Pattern(256, 0x20);
  devices.Add(0, 5, 0, bytes);
  devices.Add(0, 6, 0, Pattern(256, 0x40));
  devices.Add(1, 0, 0, Pattern(256, 0x60));
  KernelConfigPorts ports(devices.Folder());
  EXPECT_EQ(Read(ports, Address(0, 5, 0, 0)), DwordOf(bytes, 0));

  // Gone between two functions' reads on the same bus: the folder listed it
  // when the bus was turned to, but its file is no longer there.
  EXPECT_NE(Read(ports, Address(0, 6, 0, 0)), kAllOnes);
  devices.Remove(0, 5, 0);
  EXPECT_EQ(Read(ports, Address(0, 5, 0, 4)), kAllOnes);

  // Gone while its file is open: the kernel's reads then fail (ENODEV); a
  // file whose reads fail stands in for it here.
  devices.Link(0, 6, 0, "/proc/self/mem");
  EXPECT_EQ(Read(ports, Address(0, 6, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(0, 6, 0, 8)), kAllOnes);

  // Plugged in again: read from its new file once the bus is listed afresh,
  // when the reads come back to it from another bus.
  devices.Add(0, 5, 0, bytes);
  std::filesystem::remove(devices.ConfigFile(0, 6, 0));
  devices.Add(0, 6, 0, bytes);
  EXPECT_EQ(Read(ports, Address(0, 6, 0, 12)), DwordOf(bytes, 12));
  EXPECT_NE(Read(ports, Address(1, 0, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(0, 5, 0, 8)), DwordOf(bytes, 8));
  EXPECT_EQ(ports.Notes(), "");
}

TEST(KernelConfigPorts, EachBusIsListedWhenTheReadsTurnToItAndOnlyListedFilesAreOpened) {
  FakeDevices devices;
  const std::vector<uint8_t> bytes = Pattern(256, 0x50);
  devices.Add(2, 3, 0, bytes);
  KernelConfigPorts ports(devices.Folder());
  EXPECT_EQ(Read(ports, Address(2, 3, 0, 0)), DwordOf(bytes, 0));
  // Added while its bus is read: not seen until the reads turn to another
  // bus and back.
  devices.Add(2, 4, 0, bytes);
  EXPECT_EQ(Read(ports, Address(2, 4, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(3, 0, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(2, 4, 0, 0)), DwordOf(bytes, 0));
  // Names of other domains and other forms are no functions of domain 0.
  for (const char* name : {"0001:02:05.0", "0000:02:05.0.x", "0000:02:5.0", "0000:02:05.8", "0000:02:20.0"}) {
    std::filesystem::create_directories(devices.Folder() + "/" + name);
    std::ofstream(devices.Folder() + "/" + name + "/config") << "wrong";
  }
  devices.Add(2, 6, 0, bytes);
  EXPECT_EQ(Read(ports, Address(0, 0, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(2, 5, 0, 0)), kAllOnes);
  EXPECT_EQ(Read(ports, Address(2, 6, 0, 0)), DwordOf(bytes, 0));
}

TEST(KernelConfigPorts, AFolderThatCannotBeListedHasEveryFileTried) {
  FakeDevices devices;
  const std::vector<uint8_t> bytes = Pattern(256, 0x70);
  devices.Add(0, 2, 0, bytes);
  // Searchable but not readable: the files are there, the list is not.
  ASSERT_EQ(::chmod(devices.Root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(devices.Folder().c_str(), 0111), 0);
  if (::geteuid() != 0) {
    KernelConfigPorts ports(devices.Folder());
    EXPECT_EQ(Read(ports, Address(0, 2, 0, 0)), DwordOf(bytes, 0));
    EXPECT_EQ(Read(ports, Address(0, 3, 0, 0)), kAllOnes);
  } else {
    // Root reads any folder: the reads run in a child as another user.
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      KernelConfigPorts ports(devices.Folder());
      const bool ok = Read(ports, Address(0, 2, 0, 0)) == DwordOf(bytes, 0) &&
                      Read(ports, Address(0, 3, 0, 0)) == kAllOnes && ::opendir(devices.Folder().c_str()) == nullptr;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ::chmod(devices.Folder().c_str(), 0755);
}

TEST(KernelConfigPorts, AFileThatCannotBeOpenedReadsAsAbsentAndIsNoted) {
  FakeDevices devices;
  devices.Link(0, 9, 0, devices.ConfigFile(0, 9, 0));  // a link to itself
  KernelConfigPorts ports(devices.Folder());
  EXPECT_EQ(Read(ports, Address(0, 9, 0, 0)), kAllOnes);
  EXPECT_EQ(ports.Notes(), "ferrolist: cannot read " + devices.ConfigFile(0, 9, 0) +
                               ": Too many levels of symbolic links; that function reads as absent\n");
}

// How many of a function's bytes its file gives: all 256, fewer where the
// file gives fewer (the kernel gives a user other than root 64), and 256 for
// a function without a file, which reads as absent anyway.
TEST(KernelConfigPorts, ReadableBytesAreThoseTheFunctionsFileGives) {
  FakeDevices devices;
  devices.Add(0, 0, 0, Pattern(256, 1));
  devices.Add(0, 1, 0, Pattern(64, 2));
  devices.Add(0, 2, 0, Pattern(4096, 3));
  devices.Add(0, 3, 0, Pattern(128, 4));
  KernelConfigPorts ports(devices.Folder());
  EXPECT_EQ(ports.ReadableBytes(0, 0, 0), 256u);
  EXPECT_EQ(ports.ReadableBytes(0, 1, 0), 64u);
  EXPECT_EQ(ports.ReadableBytes(0, 2, 0), 256u);
  EXPECT_EQ(ports.ReadableBytes(0, 3, 0), 128u);
  EXPECT_EQ(ports.ReadableBytes(0, 4, 0), 256u);
  EXPECT_EQ(ports.ReadableBytes(0, 1, 0), 64u);  // again, once another file was open
}

TEST(KernelConfigPorts, KernelFilesArePresentOnlyAsADirectory) {
  FakeDevices devices;
  std::string why;
  EXPECT_TRUE(KernelFilesPresent(devices.Folder().c_str(), why));
  EXPECT_FALSE(KernelFilesPresent((devices.Folder() + "/none").c_str(), why));
  EXPECT_EQ(why, "No such file or directory");
  devices.Add(0, 0, 0, Pattern(4, 0));
  EXPECT_FALSE(KernelFilesPresent(devices.ConfigFile(0, 0, 0).c_str(), why));
  EXPECT_EQ(why, "not a directory");
}

TEST(LinuxOptions, LeadingDoubleDashWordsAreTheBuildsOwnAndTheRestIsTheProgramsWords) {
  struct Case {
    std::vector<const char*> args;
    bool rawPorts;
    int first;
    const char* error;
  } cases[] = {
      {{"ferrolist"}, false, 1, ""},
      {{"ferrolist", "DETAIL", "--ports"}, false, 1, ""},
      {{"ferrolist", "--ports"}, true, 2, ""},
      {{"ferrolist", "--ports", "NOSCREEN", "ALL"}, true, 2, ""},
      {{"ferrolist", "--ports", "--", "--ports"}, true, 3, ""},
      {{"ferrolist", "--", "--ports"}, false, 2, ""},
      {{"ferrolist", "--port", "DEBUG"}, false, 1, "unknown option '--port'"},
      {{"ferrolist", "-ports"}, false, 1, ""},
      {{"ferrolist", "--help", "--bogus"}, false, 1, ""},
      {{"ferrolist", "--ports", "--version"}, true, 2, ""},
      {{"ferrolist", "--", "--help"}, false, 2, ""},
  };
  for (const Case& c : cases) {
    const LinuxOptions options = ParseLinuxOptions(static_cast<int>(c.args.size()), c.args.data());
    const std::string shown = c.args.size() > 1 ? c.args[1] : "(none)";
    EXPECT_EQ(options.rawPorts, c.rawPorts) << shown;
    EXPECT_EQ(options.error, c.error) << shown;
    const std::string words = c.args.size() > 2 ? std::string(c.args[1]) + " " + c.args[2] : shown;
    EXPECT_EQ(options.help, words.rfind("--help", 0) == 0) << shown;
    EXPECT_EQ(options.version, words.find("--version") != std::string::npos) << shown;
    if (options.error.empty()) {
      EXPECT_EQ(options.firstProgramArgument, c.first) << shown;
    }
  }
}

}  // namespace
}  // namespace ferro::linux_host
