// The ends FERRO.EXE makes itself besides the normal one: a one-line
// report with its status, a fault of the program, Ctrl-Break, an I/O error.
#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_dump_file.h"
#include "platform/dos/dos_keyboard.h"
#include "platform/dos/dos_platform.h"
#include "platform/io_error_report.h"

namespace ferro::dos {

namespace {

// Writes a part of a report to DOS handle 2 (a direct call: the stack check
// of the build follows no calls through pointers).
struct ReportPart {
  void operator()(const char* bytes, size_t count) const { WriteHandle(kHandleStandardError, bytes, count); }
};

void WriteReport(const char* text) { WriteZeroEnded(ReportPart{}, text); }

// Set for a dump file name too long to be tried: its report says so in
// place of the name.
bool g_dumpNameTooLong = false;

}  // namespace

void FailWithReport(const char* text, int status) {
  WriteReport("FERRO: ");
  WriteReport(text);
  WriteReport("\r\n");
  ferro_dos_exit(status);
}

void Abort(const char* text) { FailWithReport(text, kExitInternalFault); }

void CheckBreak() {
  if (ferro_break_pressed == 0) return;
  DropUnfinishedDump();
  // The BIOS left a zero key code for the break; drop it and whatever was
  // typed ahead.
  DropTypedKeys();
  ferro_dos_exit(kExitCtrlBreak);
}

void DosSystem::FailIo(IoError error) {
  DropUnfinishedDump();
  WriteIoErrorReport(ReportPart{}, "FERRO", error, g_dumpNameTooLong ? nullptr : DumpTarget());
  WriteReport("\r\n");
  ferro_dos_exit(static_cast<int>(error));
}

void DosSystem::FailDumpNameTooLong() {
  g_dumpNameTooLong = true;
  FailIo(IoError::DumpCreate);
}

}  // namespace ferro::dos
