// The kernel path's ports: mechanism 1 answered from the kernel's
// configuration files, one pread of one dword per data read.
#include "platform/linux/kernel_config_ports.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ferro::linux_host {

namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

uint32_t FunctionKey(const host::ConfigTarget& target) {
  return (static_cast<uint32_t>(target.bus) << 8) | (static_cast<uint32_t>(target.device) << 3) | target.function;
}

std::string ConfigPath(const std::string& folder, const host::ConfigTarget& target) {
  return KernelConfigPath(folder, target.bus, target.device, target.function);
}

// Errors that mean the function is not there, rather than that its file
// cannot be read.
bool Absent(int error) { return error == ENOENT || error == ENOTDIR || error == ENODEV || error == ENXIO; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The function a name of the devices folder gives, "0000:bb:dd.f" in the
// kernel's lower-case hex; false for any other name (another domain, "." and
// "..").
bool ParseFunctionName(const char* name, unsigned& bus, unsigned& device, unsigned& function) {
  static constexpr char kForm[] = "0000:xx:xx.x";
  for (unsigned i = 0; i < sizeof kForm - 1; ++i) {
    if (kForm[i] == 'x' ? HexValue(name[i]) < 0 : name[i] != kForm[i]) return false;
  }
  if (name[sizeof kForm - 1] != '\0') return false;
  bus = static_cast<unsigned>(HexValue(name[5]) * 16 + HexValue(name[6]));
  device = static_cast<unsigned>(HexValue(name[8]) * 16 + HexValue(name[9]));
  function = static_cast<unsigned>(HexValue(name[11]));
  return device < 32 && function < 8;
}

}  // namespace

std::string KernelConfigPath(const std::string& folder, unsigned bus, unsigned device, unsigned function) {
  char name[32];
  std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", bus & 0xFF, device & 0x1F, function & 0x07);
  return folder + name;
}

KernelConfigPorts::~KernelConfigPorts() { CloseFile(); }

void KernelConfigPorts::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint8_t KernelConfigPorts::In8(uint16_t port) {
  return host::MechanismOneAddress::IsRegisterByte(port) ? address_.RegisterByte(port) : 0xFF;
}

uint32_t KernelConfigPorts::In32(uint16_t port) {
  host::ConfigTarget target;
  if (!address_.DataTarget(port, target)) return kAllOnes;
  return ReadDword(target);
}

bool KernelConfigPorts::Listed(const host::ConfigTarget& target) {
  if (listBus_ != target.bus) {
    listBus_ = target.bus;
    listed_.reset();
    DIR* folder = ::opendir(folder_.c_str());
    listReadable_ = folder != nullptr;
    if (folder != nullptr) {
      while (const dirent* entry = ::readdir(folder)) {
        unsigned bus, device, function;
        if (ParseFunctionName(entry->d_name, bus, device, function) && bus == target.bus) {
          listed_.set(device * 8 + function);
        }
      }
      ::closedir(folder);
    }
  }
  return !listReadable_ || listed_.test(target.device * 8u + target.function);
}

int KernelConfigPorts::FileOf(const host::ConfigTarget& target) {
  const uint32_t key = FunctionKey(target);
  if (fd_ >= 0 && key == openFunction_) return fd_;
  CloseFile();
  if (!Listed(target)) return -1;
  const std::string path = ConfigPath(folder_, target);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (!Absent(error) && openFailure_.empty()) openFailure_ = path + ": " + std::strerror(error);
    return -1;
  }
  fd_ = fd;
  openFunction_ = key;
  return fd_;
}

uint32_t KernelConfigPorts::ReadDword(const host::ConfigTarget& target) {
  const int fd = FileOf(target);
  if (fd < 0) return kAllOnes;
  uint8_t bytes[4] = {0, 0, 0, 0};
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, target.offset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    // The function went away while its file was open (the kernel answers
    // ENODEV after a hot unplug): it reads as absent from now on, and its
    // file is opened again should it come back.
    CloseFile();
    return kAllOnes;
  }
  if (got < static_cast<ssize_t>(sizeof bytes)) {
    const unsigned first = target.offset + static_cast<unsigned>(got);
    if (first < firstUnreadable_) firstUnreadable_ = first;
  }
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

unsigned KernelConfigPorts::ReadableBytes(uint8_t bus, uint8_t device, uint8_t function) {
  constexpr unsigned kBasicBytes = 256;
  const int fd = FileOf(host::ConfigTarget{bus, device, function, 0});
  if (fd < 0) return kBasicBytes;
  uint8_t bytes[kBasicBytes];
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? kBasicBytes : static_cast<unsigned>(got);
}

std::string KernelConfigPorts::Notes() const {
  std::string notes;
  char line[160];
  if (firstUnreadable_ == 0) {
    notes += "ferrolist: the configuration space was not readable for this user: its bytes read 00h\n";
  } else if (firstUnreadable_ < 256) {
    std::snprintf(line, sizeof line,
                  "ferrolist: configuration space beyond %02Xh was not readable for this user: those bytes read "
                  "00h (run as root to read all of it)\n",
                  firstUnreadable_ - 1);
    notes += line;
  }
  if (!openFailure_.empty()) notes += "ferrolist: cannot read " + openFailure_ + "; that function reads as absent\n";
  return notes;
}

bool KernelFilesPresent(const char* devicesFolder, std::string& why) {
  struct stat info {};
  if (::stat(devicesFolder, &info) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = "not a directory";
    return false;
  }
  return true;
}

}  // namespace ferro::linux_host
