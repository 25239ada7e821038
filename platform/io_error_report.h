// The one-line report of an I/O error that ends the run, worded alike on
// every build: "PROGRAM: I/O error NNN: what could not be done", with the
// dump file's name as it was tried. Each build adds what its system says of
// the cause, if anything, and its line end.
#ifndef FERRO_PLATFORM_IO_ERROR_REPORT_H
#define FERRO_PLATFORM_IO_ERROR_REPORT_H

#include <stddef.h>

#include "platform/platform.h"
#include "text/far_text.h"
#include "text/name_table.h"

namespace ferro {

namespace io_error_report {

constexpr uint16_t Key(IoError error) { return static_cast<uint16_t>(error); }

// What the report says the program could not do.
FERRO_NAME_TABLE(kErrorTexts, {Key(IoError::OutputWrite), "cannot write to standard output"},
                 {Key(IoError::KeyboardRead), "cannot read the keyboard"},
                 {Key(IoError::DumpCreate), "cannot create the dump file"},
                 {Key(IoError::DumpWrite), "cannot write the dump file"},
                 {Key(IoError::DumpClose), "cannot close the dump file"},
                 {Key(IoError::ListRead), "cannot read the vendor list"});
FERRO_FAR_TEXT(kOtherError, "input/output error");
FERRO_FAR_TEXT(kIoErrorWord, ": I/O error ");
FERRO_FAR_TEXT(kSeparator, ": ");
FERRO_FAR_TEXT(kBlank, " ");
// What the report of a dump file name says in place of the name when the
// name is longer than the 15 characters the program keeps of it.
FERRO_FAR_TEXT(kDumpNameTooLong, ": name is over 15 characters");

}  // namespace io_error_report

inline FarText IoErrorText(IoError error) {
  return io_error_report::kErrorTexts.NameOr(io_error_report::Key(error), io_error_report::kOtherError);
}

// Writes a zero-ended text through write(bytes, count).
template <typename Write>
void WriteZeroEnded(Write&& write, const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  write(text, length);
}

// Writes a far text through write(bytes, count), in one piece when it is no
// longer than a report's line.
template <typename Write>
void WriteZeroEnded(Write&& write, FarText text) {
  char piece[40];
  for (unsigned at = 0;;) {
    const unsigned count = text.From(at).CopyTo(piece, sizeof piece);
    if (count == 0) return;
    write(piece, count);
    at += count;
  }
}

// Writes the report, without a line end, through write(bytes, count);
// dumpName is the name of the dump file as it was tried, or null for one
// too long to be tried.
template <typename Write>
void WriteIoErrorReport(Write&& write, const char* program, IoError error, const char* dumpName) {
  const unsigned status = static_cast<unsigned>(error);
  const char number[] = {static_cast<char>('0' + status / 100 % 10), static_cast<char>('0' + status / 10 % 10),
                         static_cast<char>('0' + status % 10), '\0'};
  WriteZeroEnded(write, program);
  WriteZeroEnded(write, FarText(io_error_report::kIoErrorWord));
  WriteZeroEnded(write, number);
  WriteZeroEnded(write, FarText(io_error_report::kSeparator));
  WriteZeroEnded(write, IoErrorText(error));
  if (error == IoError::DumpCreate && dumpName == nullptr) {
    WriteZeroEnded(write, FarText(io_error_report::kDumpNameTooLong));
  } else if (error == IoError::DumpCreate) {
    WriteZeroEnded(write, FarText(io_error_report::kBlank));
    WriteZeroEnded(write, dumpName);
  }
}

}  // namespace ferro

#endif
