// The BIOS area of the real PC under Linux: F0000h-FFFFFh read from the
// kernel's memory device, once, when the keyword IRQ asks for it. Reading it
// needs root; the kernel may refuse it even then (lockdown). A refusal is
// reported by the program in one line, and the run goes on.
#ifndef FERRO_PLATFORM_LINUX_LINUX_BIOS_AREA_H
#define FERRO_PLATFORM_LINUX_LINUX_BIOS_AREA_H

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/image_bios_area.h"

namespace ferro::linux_host {

class MemoryDeviceBiosArea final : public host::ImageBiosArea {
 public:
  explicit MemoryDeviceBiosArea(std::string device = "/dev/mem") : device_(std::move(device)) {}

  Access Open() override {
    const int fd = ::open(device_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      Refuse(device_ + ": " + std::strerror(errno));
      return ImageBiosArea::Open();
    }
    std::vector<uint8_t> area(kSize);
    size_t done = 0;
    while (done < area.size()) {
      const ssize_t n = ::pread(fd, area.data() + done, area.size() - done, static_cast<off_t>(kBase + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Refuse(device_ + ": " + (n < 0 ? std::strerror(errno) : "it ends before FFFFFh"));
        ::close(fd);
        return ImageBiosArea::Open();
      }
      done += static_cast<size_t>(n);
    }
    ::close(fd);
    Take(std::move(area));
    return ImageBiosArea::Open();
  }

 private:
  std::string device_;
};

}  // namespace ferro::linux_host

#endif
