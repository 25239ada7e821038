// Every write ends in WriteBytes, the one place that picks the screen or standard output and checks the write.
#include "run/output.h"

namespace ferro {

void Output::WriteBytes(const char* bytes, size_t count) {
  if (count == 0) return;
  const bool written = toStandardOutput_ ? system_.WriteStandardOutput(bytes, count) : console_.Write(bytes, count);
  if (!written) system_.FailIo(IoError::OutputWrite);
}

void Output::Write(const char* zeroEnded) {
  size_t count = 0;
  while (zeroEnded[count] != '\0') ++count;
  WriteBytes(zeroEnded, count);
}

// Through a buffer of a line's length: a text of up to that length is still
// one write.
void Output::Write(FarText text) {
  char chunk[128];
  unsigned count = 0;
  for (unsigned i = 0;; ++i) {
    const char c = text[i];
    if (c == '\0') break;
    chunk[count++] = c;
    if (count == sizeof chunk) {
      WriteBytes(chunk, count);
      count = 0;
    }
  }
  WriteBytes(chunk, count);
}

void Output::WriteDecimal(unsigned value, unsigned width) {
  char digits[12];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char field[24];
  unsigned length = 0;
  while (length + count < width && length < sizeof field - sizeof digits) field[length++] = ' ';
  while (count > 0) field[length++] = digits[--count];
  WriteBytes(field, length);
}

void Output::WriteLine(const char* zeroEnded) {
  Write(zeroEnded);
  LineEnd();
}

void Output::WriteLine(FarText text) {
  Write(text);
  LineEnd();
}

void Output::LineEnd() { WriteBytes("\r\n", 2); }

void Output::Repeat(char c, unsigned count) {
  char run[64];
  for (unsigned i = 0; i < sizeof run; ++i) run[i] = c;
  while (count > 0) {
    const unsigned part = count < sizeof run ? count : sizeof run;
    WriteBytes(run, part);
    count -= part;
  }
}

}  // namespace ferro
