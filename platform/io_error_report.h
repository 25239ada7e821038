// The one-line report of an I/O error that ends the run, worded alike on
// every build: "PROGRAM: I/O error NNN: what could not be done", with the
// dump file's name as it was tried. Each build adds what its system says of
// the cause, if anything, and its line end.
#ifndef FERRO_PLATFORM_IO_ERROR_REPORT_H
#define FERRO_PLATFORM_IO_ERROR_REPORT_H

#include <stddef.h>

#include "platform/platform.h"

namespace ferro {

// What the report says the program could not do.
inline const char* IoErrorText(IoError error) {
  switch (error) {
    case IoError::OutputWrite:
      return "cannot write to standard output";
    case IoError::KeyboardRead:
      return "cannot read the keyboard";
    case IoError::DumpCreate:
      return "cannot create the dump file";
    case IoError::DumpWrite:
      return "cannot write the dump file";
    case IoError::DumpClose:
      return "cannot close the dump file";
    case IoError::ListRead:
      return "cannot read the vendor list";
  }
  return "input/output error";
}

// Writes a zero-ended text through write(bytes, count).
template <typename Write>
void WriteZeroEnded(Write&& write, const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  write(text, length);
}

// What the report of a dump file name says in place of the name when the
// name is longer than the 15 characters the program keeps of it.
inline constexpr char kDumpNameTooLongText[] = ": name is over 15 characters";

// Writes the report, without a line end, through write(bytes, count);
// dumpName is the name of the dump file as it was tried, or null for one
// too long to be tried.
template <typename Write>
void WriteIoErrorReport(Write&& write, const char* program, IoError error, const char* dumpName) {
  const unsigned status = static_cast<unsigned>(error);
  const char number[] = {static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                         static_cast<char>('0' + status % 10), '\0'};
  WriteZeroEnded(write, program);
  WriteZeroEnded(write, ": I/O error ");
  WriteZeroEnded(write, number);
  WriteZeroEnded(write, ": ");
  WriteZeroEnded(write, IoErrorText(error));
  if (error == IoError::DumpCreate && dumpName == nullptr) {
    WriteZeroEnded(write, kDumpNameTooLongText);
  } else if (error == IoError::DumpCreate) {
    WriteZeroEnded(write, " ");
    WriteZeroEnded(write, dumpName);
  }
}

}  // namespace ferro

#endif
