// The machine file and the BIOS image, each read whole from a regular file
// of bounded size.
#include "platform/sim/sim_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/host/break_signals.h"
#include "platform/host/image_bios_area.h"
#include "platform/platform.h"
#include "platform/sim/machine_file.h"

namespace ferro::sim {

namespace {

// The largest machine file read. It takes every dump the program writes:
// the table's 4096 functions, each with extended space, are about 168 MB
// of dump (a full table of 129 without it about 312 KB; lspci -xxxx text
// of a large server a few MB). The bound keeps a wrong file (a log, a disk
// image) from taking the memory.
constexpr off_t kMachineFileLimit = 256L * 1024 * 1024;
constexpr char kMachineFileLimitText[] = "256 MB";

[[noreturn]] void Unreadable(const std::string& path, const char* why) {
  std::fprintf(stderr, "ferrolist-sim: %s: cannot read the machine file: %s\n", path.c_str(), why);
  std::exit(kExitSetupFailed);
}

// The whole machine file. Only a regular file of at most the bound is read:
// a FIFO would block, a device such as /dev/zero never ends, a directory
// holds no text. Opening does not block, so a FIFO is refused, not waited on.
std::string ReadMachineFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) Unreadable(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) Unreadable(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) Unreadable(path, "it is a directory");
  if (!S_ISREG(info.st_mode)) Unreadable(path, "it is not a regular file");
  const std::string tooLarge = std::string("it is larger than ") + kMachineFileLimitText;
  if (info.st_size > kMachineFileLimit) Unreadable(path, tooLarge.c_str());
  // Read to the end, which may lie beyond the size seen if the file grows;
  // never more than the bound.
  std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
  size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      if (text.size() > static_cast<size_t>(kMachineFileLimit)) Unreadable(path, tooLarge.c_str());
      text.resize(std::min(text.size() * 2, static_cast<size_t>(kMachineFileLimit) + 1));
    }
    const ssize_t n = ::read(fd, text.data() + length, text.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Unreadable(path, std::strerror(errno));
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(length);
  return text;
}

[[noreturn]] void BadBiosImage(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "ferrolist-sim: %s: cannot take the BIOS image: %s\n", path.c_str(), why.c_str());
  std::exit(kExitSetupFailed);
}

}  // namespace

Machine LoadMachine(const std::string& path) {
  Machine machine;
  try {
    const std::string text = ReadMachineFile(path);
    if (host::g_breakRequested) return machine;
    MachineFileError error;
    if (!ParseMachineText(text, machine.functions, machine.extended, error)) {
      std::fprintf(stderr, "ferrolist-sim: %s:%u: %s\n", path.c_str(), error.line, error.message.c_str());
      std::exit(kExitSetupFailed);
    }
  } catch (const std::bad_alloc&) {
    machine.functions.clear();
    machine.extended.clear();
    Unreadable(path, "there is not enough memory to hold it");
  }
  return machine;
}

std::vector<uint8_t> LoadBiosArea(const std::string& path) {
  constexpr off_t kLowMemory = 0x100000;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) BadBiosImage(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) BadBiosImage(path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) BadBiosImage(path, "it is not a regular file");
  if (info.st_size != BiosArea::kSize && info.st_size != kLowMemory) {
    BadBiosImage(
        path, "it holds " + std::to_string(info.st_size) + " bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)");
  }
  std::vector<uint8_t> image(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < image.size()) {
    const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) BadBiosImage(path, std::strerror(errno));
    if (n == 0) BadBiosImage(path, "it became shorter while it was read");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  std::vector<uint8_t> area;
  host::AreaOfImage(image, area);
  return area;
}

}  // namespace ferro::sim
