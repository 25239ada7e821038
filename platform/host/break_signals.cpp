// The handlers of Ctrl-Break and of the ending signals on a host.
#include "platform/host/break_signals.h"

namespace ferro::host {

volatile std::sig_atomic_t g_breakRequested = 0;
volatile std::sig_atomic_t g_endSignal = 0;

namespace {

void OnBreak(int) { g_breakRequested = 1; }

void OnEndSignal(int signal) {
  g_endSignal = signal;
  g_breakRequested = 1;
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void InstallBreakHandler() {
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on: no write is lost half-way, and every wait that
  // could last (keyboard, output, opening a pipe) polls the flag itself.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnEndSignal;
  for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error, not a death
  std::signal(SIGXFSZ, SIG_IGN);  // the file size limit is a write error too
}

}  // namespace ferro::host
