// Ctrl-Break and the signals that ask the program to end, on a host: the
// flags their handlers set, and how often a wait that could last looks at
// them.
#ifndef FERRO_PLATFORM_HOST_BREAK_SIGNALS_H
#define FERRO_PLATFORM_HOST_BREAK_SIGNALS_H

#include <csignal>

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

// The step in which a wait that could last polls the flag.
constexpr int kBreakPollMs = 50;

}  // namespace ferro::host

#endif
