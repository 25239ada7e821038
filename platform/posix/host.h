// What the Linux build and the simulated PC share: the terminal as the PC
// console, standard output, files, arguments and the process end.
#ifndef FERRO_PLATFORM_POSIX_HOST_H
#define FERRO_PLATFORM_POSIX_HOST_H

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace ferro::host {

// Set by the handlers of Ctrl-Break (SIGINT) and of the signals that ask
// the program to end (SIGTERM, SIGHUP, SIGQUIT); the platform calls check it
// at points where the run may end. Ctrl-Break ends the run with status 255;
// for another signal g_endSignal holds its number, and the run ends as that
// signal's default action ends it.
extern volatile std::sig_atomic_t g_breakRequested;
extern volatile std::sig_atomic_t g_endSignal;
// Installs those handlers (restarting interrupted system calls: every wait
// that could block for good polls the flag instead), and ignores SIGPIPE and
// SIGXFSZ, so that a closed pipe or the file size limit is a write error.
void InstallBreakHandler();

// Tells whether the port accesses stand inside a configuration access, where
// a break must not end the run: from the masking of interrupts to their
// enabling again, and under mechanism 2 while the configuration window is
// open (a nonzero key in 0CF8h, until 00h is written there). A break that
// comes inside an access is acted on as soon as the access is over.
class ConfigAccessGate {
 public:
  void InterruptsMasked(bool masked) { masked_ = masked; }
  void Wrote8(uint16_t port, uint8_t value) {
    if (port == kKeyPort) windowOpen_ = value != 0;
  }
  bool Inside() const { return masked_ || windowOpen_; }

 private:
  static constexpr uint16_t kKeyPort = 0x0CF8;
  bool masked_ = false;
  bool windowOpen_ = false;
};

// The program's arguments split into words as DOS splits a command tail
// (platform/command_words.h).
std::vector<std::string> CommandWords(int argc, char** argv, int first);

// A buffered writer on a file descriptor; remembers the first error.
class FdWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  bool Write(const char* bytes, size_t count);
  bool Flush();
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
  std::string buffer_;
};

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

// Standard output, files, arguments and the process end.
class HostSystem : public System {
 public:
  HostSystem(std::string name, std::vector<std::string> words, bool standardOutputIsTerminal);

  // The program's name, which starts its reports.
  const char* Name() const { return name_.c_str(); }
  bool StandardOutputIsConsole() override { return stdoutIsTerminal_; }
  bool WriteStandardOutput(const char* bytes, size_t count) override;
  unsigned ArgumentCount() override { return static_cast<unsigned>(words_.size()); }
  void Argument(unsigned index, Text& out) override;
  void ProgramPath(Text& out) override;
  int OpenForReading(const char* name) override;
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override;
  bool Close(int handle) override;
  int Create(const char* name) override;
  bool WriteFile(int handle, const char* bytes, unsigned count) override;
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void FailIo(IoError error) override;

  // Screen text, already in the terminal's form, on standard output.
  bool WriteScreen(const std::string& bytes);
  bool FlushStandardOutput();
  // Ends the run at once when Ctrl-Break was pressed or an ending signal
  // came.
  void CheckBreak();
  // The same, but only outside a configuration access.
  void CheckBreakOutside(const ConfigAccessGate& gate) {
    if (!gate.Inside()) CheckBreak();
  }

 protected:
  // Called once at every end of the run, before the process exits.
  virtual void AtEnd(int status) { (void)status; }

 private:
  struct OpenFile {
    int fd = -1;
    FdWriter* writer = nullptr;
    // A file being replaced: written under the temporary name beside it and
    // moved over the target only when every write and the close succeeded.
    std::string temporary;
    std::string target;
  };
  [[noreturn]] void Finish(int status);
  [[noreturn]] void EndBySignal(int signal);
  // Drops every file still being written under its temporary name: what
  // every end does.
  void CleanUp();
  int CreateReplacing(const char* name, const std::string& target, mode_t mode, const struct stat* older);
  int OpenExisting(const char* name);

  std::string name_;
  std::vector<std::string> words_;
  bool stdoutIsTerminal_;
  // Standard output on a terminal is written through at once, so that what
  // the program shows while it works is seen then; to a pipe or a file it is
  // held back in the buffer.
  bool writeThrough_;
  FdWriter stdout_{1};
  std::string dumpName_;  // the name of the last file to be created, for its report
  std::vector<OpenFile> files_;
  int lastError_ = 0;
  bool ending_ = false;
};

}  // namespace ferro::host

#endif
