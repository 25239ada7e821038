// The Linux build's extended configuration space from a folder laid out as
// the kernel's /sys/bus/pci/devices: which machine has the window, and what
// each function's file gives beyond FFh.
#include "platform/linux/sysfs_extended_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace ferro
