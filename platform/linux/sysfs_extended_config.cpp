// Extended configuration space from the kernel's configuration files: one
// file open at a time (the capture reads one function's dwords after the
// other), each dword read with pread at its offset.
#include "platform/linux/sysfs_extended_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ferro::linux_host {

namespace {

constexpr long kBasicSize = 256;
constexpr uint32_t kTried = 1u << 16;

uint32_t FunctionKey(uint8_t bus, uint8_t device, uint8_t function) {
  return static_cast<uint32_t>(bus) << 8 | static_cast<uint32_t>(device & 0x1F) << 3 | (function & 0x07u);
}

// False when the file holds bytes beyond FFh that a read does not give:
// the kernel gives them only to root. A file that cannot be opened or read
// at all says nothing of that (it is that function's loss), and counts as
// giving them.
bool GivesExtendedBytes(const std::string& config) {
  const int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return true;
  uint8_t byte = 0;
  ssize_t n;
  do {
    n = ::pread(fd, &byte, 1, kBasicSize);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n != 0;
}

}  // namespace

SysfsExtendedConfig::~SysfsExtendedConfig() { CloseFunction(); }

bool SysfsExtendedConfig::Open() {
  DIR* folder = ::opendir(folder_.c_str());
  if (folder == nullptr) {
    reason_ = "the kernel's configuration files cannot be read (" + folder_ + ": " + std::strerror(errno) + ")";
    return false;
  }
  std::string longer;  // the first file of more than 256 bytes
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    const std::string config = folder_ + "/" + entry->d_name + "/config";
    if (::stat(config.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kBasicSize) {
      longer = config;
      break;
    }
  }
  ::closedir(folder);
  if (longer.empty()) {
    reason_ = "the kernel gives no function more than 256 bytes of configuration space";
    return false;
  }
  if (!GivesExtendedBytes(longer)) {
    reason_ = "the kernel gives configuration space beyond 64 bytes only to root";
    return false;
  }
  open_ = true;
  return true;
}

bool SysfsExtendedConfig::Covers(uint8_t bus) {
  (void)bus;
  return open_;
}

void SysfsExtendedConfig::CloseFunction() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fdFunction_ = 0;
  fdSize_ = 0;
}

bool SysfsExtendedConfig::OpenFunction(uint32_t function) {
  if ((fdFunction_ & kTried) != 0 && (fdFunction_ & ~kTried) == function) return fd_ >= 0;
  CloseFunction();
  fdFunction_ = function | kTried;
  char name[32];
  std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", function >> 8, (function >> 3) & 0x1F, function & 0x07);
  fd_ = ::open((folder_ + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  fdSize_ = static_cast<long>(info.st_size);
  return true;
}

bool SysfsExtendedConfig::ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) {
  value = 0xFFFFFFFFu;
  const long at = offset & 0xFFC;
  const uint32_t key = FunctionKey(bus, device, function);
  if (lost_.test(key) || !OpenFunction(key) || at + 4 > fdSize_) return true;
  uint8_t bytes[4];
  ssize_t n;
  do {
    n = ::pread(fd_, bytes, sizeof bytes, at);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    // This function's file failed: it alone reads all ones from now on
    // (as one that has no extended space), and the loss is told at the end.
    if (lost_.none()) {
      char text[160];
      std::snprintf(text, sizeof text, "%02X:%02X.%X (%s at %03lXh)", bus, device, function,
                    n < 0 ? std::strerror(errno) : "the file ends", at);
      firstLoss_ = text;
    }
    lost_.set(key);
    return true;
  }
  value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

std::string SysfsExtendedConfig::Notes() const {
  const size_t lost = lost_.count();
  if (lost == 0) return {};
  char line[256];
  std::snprintf(line, sizeof line,
                "ferrolist: the extended configuration space of %zu function%s could not be read (the first: %s): "
                "it is shown and dumped as all ones from there\n",
                lost, lost == 1 ? "" : "s", firstLoss_.c_str());
  return line;
}

}  // namespace ferro::linux_host
