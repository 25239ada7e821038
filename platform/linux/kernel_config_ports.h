// The Linux build's kernel path: the program's mechanism-1 port accesses
// answered from the kernel's configuration files
// (/sys/bus/pci/devices/0000:BB:DD.F/config), as a chipset would answer
// them. The address register is kept here; each read of the data port reads
// that one dword of the file at that moment. Mechanism 2's ports, and every
// other access, answer all ones.
//
// No port is touched, so this works without root, under kernel lockdown,
// and never comes between the kernel's own address write and data read.
// Without root the kernel gives only the first 64 bytes of a function:
// bytes it does not give read 00h and the run notes it once. A function
// whose file is gone (never there, or unplugged during the run) reads all
// ones, as an absent function does on the bus.
//
// Which functions a bus has is taken from the folder's list of names, read
// afresh each time the program turns to another bus, so that a walk of all
// 256 buses opens only the files that are there (instead of 8192 failed
// opens, most of a complete walk's time); a function added to the bus being
// walked is seen from the next bus on, one removed reads all ones at once.
#ifndef FERRO_PLATFORM_LINUX_KERNEL_CONFIG_PORTS_H
#define FERRO_PLATFORM_LINUX_KERNEL_CONFIG_PORTS_H

#include <stdint.h>

#include <bitset>
#include <string>

#include "platform/host/mechanism_one.h"
#include "platform/platform.h"

namespace ferro::linux_host {

// Where the kernel shows every function's configuration space.
inline constexpr char kKernelDevicesFolder[] = "/sys/bus/pci/devices";

class KernelConfigPorts final : public PortIo, public ConfigReach {
 public:
  explicit KernelConfigPorts(std::string devicesFolder = kKernelDevicesFolder) : folder_(std::move(devicesFolder)) {}
  ~KernelConfigPorts();
  KernelConfigPorts(const KernelConfigPorts&) = delete;
  KernelConfigPorts& operator=(const KernelConfigPorts&) = delete;

  uint8_t In8(uint16_t port) override;
  uint32_t In32(uint16_t port) override;
  // The mechanism-2 key and forward registers do not exist here.
  void Out8(uint16_t port, uint8_t value) override {
    (void)port;
    (void)value;
  }
  void Out32(uint16_t port, uint32_t value) override { address_.Write32(port, value); }
  // No interrupts to mask and no bus to wait for: the gate around these
  // ports still marks each access.
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  void Pause() override {}

  // How many of the function's first 256 bytes its file gives this user
  // (64 to a user other than root); 256 for a function without a file.
  unsigned ReadableBytes(uint8_t bus, uint8_t device, uint8_t function) override;

  // What the reads met that the listing cannot show, as lines for standard
  // error (each ended by a line feed), or an empty text: the first offset
  // that the kernel did not give, and a file that could not be opened for a
  // reason other than its absence.
  std::string Notes() const;

 private:
  // The dword of the target from its file; all ones when the file is gone.
  uint32_t ReadDword(const host::ConfigTarget& target);
  // The descriptor of the target's file, opened when another function's was
  // open before; -1 when it cannot be opened.
  int FileOf(const host::ConfigTarget& target);
  void CloseFile();
  // True when the folder's list of names, read afresh for a bus other than
  // the one read last, shows the target (or cannot be read: then every file
  // is tried).
  bool Listed(const host::ConfigTarget& target);

  std::string folder_;
  host::MechanismOneAddress address_;
  // The file of the function read last: the walk and the capture read one
  // function's dwords one after the other.
  int fd_ = -1;
  uint32_t openFunction_ = 0;  // bus, device and function as bits 15-0
  // The functions of the bus listBus_, by device * 8 + function.
  std::bitset<256> listed_;
  int listBus_ = -1;  // -1: not read yet
  bool listReadable_ = true;
  // The lowest offset whose byte a read did not get (256: none).
  unsigned firstUnreadable_ = 256;
  std::string openFailure_;  // the first file that could not be opened, and why
};

// The kernel's name of a function's file in the devices folder: domain 0000,
// lower-case hex ("FOLDER/0000:bb:dd.f/config").
std::string KernelConfigPath(const std::string& folder, unsigned bus, unsigned device, unsigned function);

// True when the kernel's configuration files are there (the folder exists
// as a directory); otherwise why not, in why.
bool KernelFilesPresent(const char* devicesFolder, std::string& why);

}  // namespace ferro::linux_host

#endif
