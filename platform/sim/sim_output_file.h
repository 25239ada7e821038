// The files the simulator writes for the tester, the stats and the port
// log: opened before the program starts, so that a path that cannot be
// written stops the run at once, and closed checked at its end.
#ifndef FERRO_PLATFORM_SIM_SIM_OUTPUT_FILE_H
#define FERRO_PLATFORM_SIM_SIM_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace ferro::sim {

// A file the simulator writes for the tester: the stats or the port log.
// Both are opened before the program starts and closed at its end.
struct SimOutputFile {
  std::string path;
  std::FILE* file = nullptr;  // none when the option is not given
};

// Opens the file at path (none when path is empty); on failure reports and
// ends with kExitSetupFailed. `what` names the file in the report.
SimOutputFile OpenOutputFile(const std::string& path, const char* what);

// Flushes and closes file; false with errno set when a write or the close
// failed, now or earlier in the run.
bool CloseChecked(std::FILE* file);

// The report of a failed write or close of the file.
void ReportFailure(const SimOutputFile& output, const char* what);

}  // namespace ferro::sim

#endif
