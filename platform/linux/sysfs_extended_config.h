// The Linux build's extended configuration space: the kernel's
// per-function configuration file (/sys/bus/pci/devices/0000:BB:DD.F/config,
// the file the kernel path reads its first 256 bytes from),
// which holds 4096 bytes when the kernel reaches the function through the
// chipset's memory-mapped window and 256 when it does not. Physical memory
// is never mapped: the kernel does the window's accesses itself.
//
// The kernel has the window when any function's file holds more than 256
// bytes, and this user may read them: only root gets the bytes beyond the
// first 64, and for any other user the window is absent with that reason.
// A function whose file is absent or holds 256 bytes reads all ones beyond
// FFh, as one without extended space does through the window. A file that
// cannot be read (an error of the kernel, a device gone) costs only its own
// function: it reads all ones from then on, and Notes() reports the loss
// once at the end of the run.
#ifndef FERRO_PLATFORM_LINUX_SYSFS_EXTENDED_CONFIG_H
#define FERRO_PLATFORM_LINUX_SYSFS_EXTENDED_CONFIG_H

#include <stdint.h>

#include <bitset>
#include <string>

#include "platform/linux/kernel_config_ports.h"
#include "platform/platform.h"

namespace ferro::linux_host {

class SysfsExtendedConfig final : public ExtendedConfig {
 public:
  explicit SysfsExtendedConfig(std::string devicesFolder = kKernelDevicesFolder) : folder_(std::move(devicesFolder)) {}
  ~SysfsExtendedConfig();
  SysfsExtendedConfig(const SysfsExtendedConfig&) = delete;
  SysfsExtendedConfig& operator=(const SysfsExtendedConfig&) = delete;

  bool Open() override;
  const char* Reason() override { return reason_.c_str(); }
  bool Covers(uint8_t bus) override;
  bool ReadDword(uint8_t bus, uint8_t device, uint8_t function, uint16_t offset, uint32_t& value) override;

  // What the reads lost, as one line for standard error (ended by a line
  // feed), or an empty text: how many functions' extended space could not
  // be read, the first of them and why.
  std::string Notes() const;

 private:
  // Opens the function's file when another one's was open; false when it
  // cannot be opened (then it has no extended space here).
  bool OpenFunction(uint32_t function);
  void CloseFunction();

  std::string folder_;
  std::string reason_;
  bool open_ = false;
  int fd_ = -1;
  uint32_t fdFunction_ = 0;  // bus, device and function as bits 15-0, with bit 16 set while fd_ is tried
  long fdSize_ = 0;          // the size the kernel gives the open file
  // The functions whose file failed a read, by bus, device and function:
  // they read all ones for the rest of the run.
  std::bitset<65536> lost_;
  std::string firstLoss_;  // "BB:DD.F (why at offset)" of the first function lost
};

}  // namespace ferro::linux_host

#endif
