// The handlers of Ctrl-Break, of the ending signals and of stop and
// continue on a host.
#include "platform/host/break_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace ferro::host {

volatile std::sig_atomic_t g_breakRequested = 0;
volatile std::sig_atomic_t g_endSignal = 0;

namespace {

// The terminal of a single-key wait, while it is in the wait's modes; read
// by the stop and continue handlers. The modes are written with stop and
// continue blocked, so a handler never sees them half-way.
volatile std::sig_atomic_t g_keyModesActive = 0;
int g_keyFd = -1;
termios g_savedModes;
termios g_keyModes;

void OnBreak(int) { g_breakRequested = 1; }

void OnEndSignal(int signal) {
  g_endSignal = signal;
  g_breakRequested = 1;
}

// True when the process's group owns the terminal: only then may it set the
// terminal's modes without being stopped for it (SIGTTOU).
bool InForeground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

void OnContinue(int) {
  const int saved = errno;
  if (g_keyModesActive && InForeground(g_keyFd)) ::tcsetattr(g_keyFd, TCSANOW, &g_keyModes);
  errno = saved;
}

void OnStop(int signal);

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on: no write is lost half-way, and every wait that
  // could last (keyboard, output, opening a pipe) polls the flag itself.
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

// The terminal in the shell's modes, then the stop itself (the signal's
// default action); once continued, the handler is in place again.
void OnStop(int signal) {
  const int saved = errno;
  if (g_keyModesActive && InForeground(g_keyFd)) ::tcsetattr(g_keyFd, TCSANOW, &g_savedModes);
  ::signal(signal, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(signal);  // stops here until SIGCONT
  Catch(signal, OnStop);
  OnContinue(SIGCONT);
  errno = saved;
}

bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void CatchUnlessIgnored(int signal, void (*handler)(int)) {
  if (!IgnoredAtStart(signal)) Catch(signal, handler);
}

// The signals whose default action ends the process and that come from
// outside it: a user, a timer, a limit, the terminal, the power supply. The
// faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT) keep their default action.
constexpr int kEndSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT};

// Blocks or unblocks stop and continue around a change of the key modes.
void BlockStopAndContinue(int how) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  ::sigprocmask(how, &set, nullptr);
}

}  // namespace

void InstallBreakHandler() {
  CatchUnlessIgnored(SIGINT, OnBreak);
  for (int signal : kEndSignals) CatchUnlessIgnored(signal, OnEndSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) CatchUnlessIgnored(signal, OnEndSignal);
  CatchUnlessIgnored(SIGTSTP, OnStop);
  Catch(SIGCONT, OnContinue);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
  std::signal(SIGXFSZ, SIG_IGN);  // the file size limit is a write error too
}

void EnterKeyModes(int fd, const termios& saved, const termios& keyModes) {
  BlockStopAndContinue(SIG_BLOCK);
  g_keyFd = fd;
  g_savedModes = saved;
  g_keyModes = keyModes;
  g_keyModesActive = 1;
  ::tcsetattr(fd, TCSANOW, &keyModes);
  BlockStopAndContinue(SIG_UNBLOCK);
}

void LeaveKeyModes() {
  BlockStopAndContinue(SIG_BLOCK);
  g_keyModesActive = 0;
  ::tcsetattr(g_keyFd, TCSANOW, &g_savedModes);
  BlockStopAndContinue(SIG_UNBLOCK);
}

}  // namespace ferro::host
