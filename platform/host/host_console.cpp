// The host console: screen text as a terminal shows it, keyboard waits
// that first write what standard output holds back, and the millisecond
// wait.
#include "platform/host/host_console.h"

#include <errno.h>
#include <time.h>

#include "platform/host/break_signals.h"
#include "platform/host/cp437.h"
#include "platform/host/host_system.h"

namespace ferro::host {

namespace {

constexpr char kHighOn[] = "\x1b[1m";
constexpr char kHighOff[] = "\x1b[22m";
constexpr char kClear[] = "\x1b[H\x1b[2J";

}  // namespace

HostConsole::HostConsole(HostSystem& system, KeySource& keys, bool screenMode)
    : system_(system), keys_(keys), screenMode_(screenMode) {}

bool HostConsole::Write(const char* bytes, size_t count) {
  system_.CheckBreak();
  if (!screenMode_) return true;  // no screen on standard output
  return system_.WriteScreen(ScreenForm(bytes, count));
}

void HostConsole::ClearScreen() {
  system_.CheckBreak();
  if (screenMode_ && !system_.WriteScreen(kClear)) system_.FailIo(IoError::OutputWrite);
}

void HostConsole::SetHighIntensity(bool high) {
  if (high == high_) return;
  high_ = high;
  if (screenMode_ && !system_.WriteScreen(high ? kHighOn : kHighOff)) system_.FailIo(IoError::OutputWrite);
}

uint8_t HostConsole::WaitForKey() {
  if (!system_.FlushStandardOutput()) system_.FailIo(IoError::OutputWrite);
  const uint8_t key = keys_.WaitForKey();
  system_.CheckBreak();
  return key;
}

bool HostConsole::KeyPressed() {
  system_.CheckBreak();
  return keys_.KeyPressed();
}

uint8_t HostConsole::ReadKey() {
  system_.CheckBreak();
  return keys_.ReadKey();
}

bool HostConsole::ReadLine() {
  if (!system_.FlushStandardOutput()) system_.FailIo(IoError::OutputWrite);
  std::string echo;
  const bool ok = keys_.ReadLine(echo);
  system_.CheckBreak();
  if (ok && screenMode_ && !echo.empty() && !system_.WriteScreen(ScreenForm(echo.data(), echo.size()))) {
    system_.FailIo(IoError::OutputWrite);
  }
  return ok;
}

void HostConsole::WaitMilliseconds(unsigned milliseconds) {
  system_.CheckBreak();
  Sleep(milliseconds);
  system_.CheckBreak();
}

void HostConsole::Sleep(unsigned milliseconds) {
  timespec t{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR && !g_breakRequested) {
  }
}

}  // namespace ferro::host
