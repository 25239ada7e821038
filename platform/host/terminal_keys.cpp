// The controlling terminal as the PC keyboard: raw mode for single keys,
// canonical mode for a line, and waits that a break cuts short.
#include "platform/host/terminal_keys.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/break_signals.h"
#include "platform/host/key_decode.h"

namespace ferro::host {

namespace {

// Waits until fd has input, up to timeoutMs (-1: no limit). Polls in short
// steps so that a Ctrl-Break that comes just before the wait begins still
// ends it; false on a break, a time-out or an error.
bool WaitReadable(int fd, int timeoutMs) {
  constexpr int kStepMs = kBreakPollMs;
  for (int waited = 0;; waited += kStepMs) {
    if (g_breakRequested) return false;
    const int step = timeoutMs < 0 ? kStepMs : std::min(kStepMs, timeoutMs - waited);
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, step < 0 ? 0 : step);
    if (ready > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (ready < 0 && errno != EINTR) return false;
    if (timeoutMs >= 0 && waited + kStepMs >= timeoutMs) return false;
  }
}

}  // namespace

TerminalKeys::TerminalKeys() { fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY); }

TerminalKeys::~TerminalKeys() {
  if (fd_ >= 0) ::close(fd_);
}

// Reads what the terminal has in raw mode, waiting up to timeoutMs (-1: no
// limit), and turns escape sequences of cursor and function keys into the
// PC's two codes.
bool TerminalKeys::Fill(int timeoutMs) {
  if (fd_ < 0) return false;
  termios saved{};
  if (tcgetattr(fd_, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The terminal is back in its own modes before this returns, also on a
  // break or an ending signal (the wait polls for them), so every end finds
  // it so; a stop meanwhile gives them back to the shell until the continue.
  EnterKeyModes(fd_, saved, raw);
  bool got = false;
  if (WaitReadable(fd_, timeoutMs)) {
    unsigned char bytes[16];
    const ssize_t n = ::read(fd_, bytes, sizeof bytes);
    if (n > 0) {
      got = true;
      DecodeTerminalBytes(bytes, static_cast<size_t>(n), pending_);
    }
  }
  LeaveKeyModes();
  return got;
}

uint8_t TerminalKeys::WaitForKey() {
  if (pending_.empty() && !Fill(-1)) return '\r';
  if (pending_.empty()) return '\r';
  return ReadKey();
}

bool TerminalKeys::KeyPressed() { return !pending_.empty() || Fill(0); }

uint8_t TerminalKeys::ReadKey() {
  if (pending_.empty()) return 0;
  const uint8_t key = pending_.front();
  pending_.pop_front();
  return key;
}

bool TerminalKeys::ReadLine(std::string& echo) {
  (void)echo;  // the terminal echoes the line itself
  if (fd_ < 0) return true;
  for (;;) {
    while (!pending_.empty()) {
      const uint8_t key = ReadKey();
      if (key == '\r') return true;
    }
    // On Ctrl-Break the caller ends the run; any other failure is an error.
    if (!WaitReadable(fd_, -1)) return g_breakRequested != 0;
    char c;
    const ssize_t n = ::read(fd_, &c, 1);
    if (n == 0) return true;  // the terminal is gone: nothing to wait for
    if (n < 0) {
      if (errno == EINTR) {
        if (g_breakRequested) return true;
        continue;
      }
      return false;
    }
    if (c == '\n' || c == '\r') return true;
  }
}

}  // namespace ferro::host
