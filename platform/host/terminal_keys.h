// The keyboard of a host: where key codes come from, and the controlling
// terminal as the PC keyboard.
#ifndef FERRO_PLATFORM_HOST_TERMINAL_KEYS_H
#define FERRO_PLATFORM_HOST_TERMINAL_KEYS_H

#include <cstdint>
#include <deque>
#include <string>

namespace ferro::host {

// Where key codes come from.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual uint8_t WaitForKey() = 0;
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;
  // Reads one line up to Enter; fills echo with what a PC would show for the
  // typed keys when the source does not echo them itself.
  virtual bool ReadLine(std::string& echo) = 0;
};

// The keyboard of the controlling terminal (/dev/tty): raw mode for single
// keys, an extended key as two codes (0, scan code), canonical mode with the
// terminal's own echo for a line. With no terminal every wait returns at once.
class TerminalKeys : public KeySource {
 public:
  TerminalKeys();
  ~TerminalKeys() override;
  uint8_t WaitForKey() override;
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  bool ReadLine(std::string& echo) override;

 private:
  bool Fill(int timeoutMs);
  int fd_ = -1;
  std::deque<uint8_t> pending_;
};

}  // namespace ferro::host

#endif
