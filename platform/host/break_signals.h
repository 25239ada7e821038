// Ctrl-Break and the signals that end the program, stop it or continue it,
// on a host: the flags their handlers set, the terminal modes a stop puts
// back, and how often a wait that could last looks at the flags.
#ifndef FERRO_PLATFORM_HOST_BREAK_SIGNALS_H
#define FERRO_PLATFORM_HOST_BREAK_SIGNALS_H

#include <termios.h>

#include <csignal>

namespace ferro::host {

// Set by the handlers of Ctrl-Break (SIGINT) and of the signals whose
// default action ends the process (SIGTERM, SIGHUP, SIGQUIT, the user, timer
// and limit signals, the real-time ones); the platform calls check it at
// points where the run may end. Ctrl-Break ends the run with status 255; for
// another signal g_endSignal holds its number, and the run ends as that
// signal's default action ends it.
extern volatile std::sig_atomic_t g_breakRequested;
extern volatile std::sig_atomic_t g_endSignal;

// Installs those handlers (restarting interrupted system calls: every wait
// that could block for good polls the flag instead) and the handlers of stop
// (SIGTSTP) and continue (SIGCONT), and ignores SIGPIPE and SIGXFSZ, so that
// a closed pipe or the file size limit is a write error. A signal that was
// ignored when the program started stays ignored, as the shell meant it
// (nohup, a script's background job). Called first thing in main, before
// any work, so that every end of the run is one of the program's own.
void InstallBreakHandler();

// Sets the terminal fd to keyModes, which a single-key wait reads in, and
// back to its own modes (saved) afterwards. Between the two, a stop puts
// the saved modes back before the process stops, and a continue takes the
// key modes again, so that the shell gets its line mode while the program
// is stopped and the wait goes on as it was.
void EnterKeyModes(int fd, const termios& saved, const termios& keyModes);
void LeaveKeyModes();

// The step in which a wait that could last polls the flag.
constexpr int kBreakPollMs = 50;

}  // namespace ferro::host

#endif
