// Runs the built ferrolist-sim as a whole program, for tests written as
// tables of runs. The binary's path comes from the build (FERRO_SIM_PATH).
#ifndef FERRO_TESTS_SUPPORT_RUN_SIM_H
#define FERRO_TESTS_SUPPORT_RUN_SIM_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace ferro::testing {

struct SimResult {
  int status = -1;     // exit status; 128 + signal when killed
  std::string output;  // standard output, exact bytes
  std::string errors;  // standard error
  std::string stats;   // the --stats line without its line feed
  // With terminalKeyboard: whether the terminal echoes and reads whole lines
  // after the run, as a shell wants it.
  bool terminalEcho = false;
  bool terminalCanonical = false;
  // The run was still going at its time limit and was killed.
  bool timedOut = false;
  // The output showed interruptWhenOutputEnds, and the signal was sent.
  bool signalSent = false;
};

struct SimRun {
  std::vector<std::string> simulatorOptions;  // before the program's arguments
  std::vector<std::string> programArguments;
  std::string workDirectory = {};  // empty: a fresh temporary directory
  // Copied into the working directory as Vendor.PCI when not empty.
  std::string vendorList = {};
  bool stdoutToDevFull = false;
  // Read standard output only up to its first line feed, then close the
  // pipe, as a reader that goes away early does.
  bool closeOutputAfterFirstLine = false;
  // Run with a pseudo-terminal as the controlling terminal, so that keyboard
  // waits without --keys block on it.
  bool terminalKeyboard = false;
  // Send SIGINT as soon as standard output ends with this text (the program
  // flushes its output before every keyboard wait, so a prompt shows exactly
  // when the wait begins); signalSent tells whether it did.
  std::string interruptWhenOutputEnds = {};
  // The signal sent then.
  int interruptSignal = 2;  // SIGINT
  // A run still going after this many seconds is killed (SIGKILL), with
  // timedOut set: every run ends well within its test's own time limit,
  // with what it wrote until then.
  int limitSeconds = 20;
  // Runs the simulator through this command (searched on PATH), such as
  // setpriv to run it as another user.
  std::vector<std::string> launcher = {};
  // The simulator to run, when not the build's own.
  std::string program = {};
  // Called in the child just before the simulator starts: limits, signal
  // dispositions, descriptors.
  std::function<void()> inChild = {};
  // Standard output on this descriptor instead of the pipe (output stays
  // empty).
  int standardOutput = -1;
  // Called in a thread of its own with the run's process while it runs.
  std::function<void(pid_t)> whileRunning = {};
};

SimResult RunSim(const SimRun& run);

// Source-tree paths.
std::string SourcePath(const std::string& relative);
std::string MakeTempDirectory();

}  // namespace ferro::testing

#endif
