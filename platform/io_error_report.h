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

// Writes the report, without a line end, through write(bytes, count);
// dumpName is the name of the dump file as it was tried.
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
  if (error == IoError::DumpCreate && dumpName[0] != '\0') {
    WriteZeroEnded(write, " ");
    WriteZeroEnded(write, dumpName);
  }
}

// What the report of a dump file name longer than the program keeps adds:
// "name is over 15 characters" for a limit of 15.
// Made in one piece and written at once, which keeps it small on DOS.
template <typename Write>
void WriteDumpNameLimit(Write&& write, unsigned limit) {
  char text[32];
  size_t length = 0;
  for (const char* p = "name is over "; *p != '\0'; ++p) text[length++] = *p;
  if (limit >= 100) text[length++] = static_cast<char>('0' + limit / 100 % 10);
  if (limit >= 10) text[length++] = static_cast<char>('0' + limit / 10 % 10);
  text[length++] = static_cast<char>('0' + limit % 10);
  for (const char* p = " characters"; *p != '\0'; ++p) text[length++] = *p;
  write(text, length);
}

}  // namespace ferro

#endif
