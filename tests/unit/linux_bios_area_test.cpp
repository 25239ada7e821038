// The Linux build's BIOS area: F0000h-FFFFFh read from a memory device at
// those offsets, or the reason it cannot be, in one line.
#include "platform/linux/linux_bios_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ferro {
namespace {

// A fresh directory, removed with what it holds when the test ends.
struct TempDirectory {
  TempDirectory() {
    char name[] = "/tmp/ferro-bios-XXXXXX";
    if (::mkdtemp(name) != nullptr) path = name;
  }
  ~TempDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string Sized(const std::string& dir, const char* name, size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);  // a period that F0000h is not a multiple of
  const std::string path = dir + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(MemoryDeviceBiosArea, ReadsTheAreaAtItsPhysicalAddress) {
  const TempDirectory temp;
  const std::string& dir = temp.path;
  linux_host::MemoryDeviceBiosArea bios(Sized(dir, "mem", 0x100000));
  ASSERT_EQ(bios.Open(), BiosArea::Access::Readable);
  uint8_t bytes[4];
  for (uint32_t offset : {0u, 0x5C80u, 0xFFFCu}) {
    bios.Read(offset, bytes, 4);
    for (unsigned i = 0; i < 4; ++i) {
      const size_t at = 0xF0000 + offset + i;
      EXPECT_EQ(bytes[i], at % 251) << offset;
    }
  }
}

TEST(MemoryDeviceBiosArea, ARefusalSaysWhyInOneLine) {
  const TempDirectory temp;
  const std::string& dir = temp.path;
  const std::string unreadable = Sized(dir, "unreadable", 0x100000);
  ::chmod(unreadable.c_str(), 0);
  struct Case {
    std::string device;
    std::string why;
  } cases[] = {
      {dir + "/missing", dir + "/missing: No such file or directory"},
      {Sized(dir, "short", 0xF0000 + 100), dir + "/short: it ends before FFFFFh"},
      {Sized(dir, "low", 0x1000), dir + "/low: it ends before FFFFFh"},
      {dir, dir + ": Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    linux_host::MemoryDeviceBiosArea bios(c.device);
    EXPECT_EQ(bios.Open(), BiosArea::Access::Refused);
    EXPECT_EQ(bios.Refusal(), c.why);
  }
  if (::geteuid() != 0) {
    linux_host::MemoryDeviceBiosArea bios(unreadable);
    EXPECT_EQ(bios.Open(), BiosArea::Access::Refused);
    EXPECT_EQ(bios.Refusal(), unreadable + ": Permission denied");
  }
}

}  // namespace
}  // namespace ferro
