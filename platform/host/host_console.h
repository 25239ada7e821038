// The PC console of a host on standard output and the host keyboard.
#ifndef FERRO_PLATFORM_HOST_HOST_CONSOLE_H
#define FERRO_PLATFORM_HOST_HOST_CONSOLE_H

#include "platform/host/terminal_keys.h"
#include "platform/platform.h"

namespace ferro::host {

class HostSystem;

// The PC console on standard output. In screen mode text is shown as a PC
// screen would show it: code page 437 as UTF-8, intensity as bold, the clear
// as the terminal's clear. Otherwise the screen is not standard output and
// screen-only effects go nowhere.
class HostConsole : public Console {
 public:
  HostConsole(HostSystem& system, KeySource& keys, bool screenMode);
  bool Write(const char* bytes, size_t count) override;
  void ClearScreen() override;
  void SetHighIntensity(bool high) override;
  uint8_t WaitForKey() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  bool ReadLine() override;
  void WaitMilliseconds(unsigned milliseconds) override;

 protected:
  // Real waits sleep; the simulated PC advances its clock instead.
  virtual void Sleep(unsigned milliseconds);

 private:
  HostSystem& system_;
  KeySource& keys_;
  bool screenMode_;
  bool high_ = false;
};

}  // namespace ferro::host

#endif
