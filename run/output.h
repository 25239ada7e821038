// The one output channel. It writes to the screen through the console until
// the output redirection test re-binds it to standard output. Every write is
// followed by the I/O test: a failed write ends the program at once.
#ifndef FERRO_RUN_OUTPUT_H
#define FERRO_RUN_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"
#include "text/fixed_text.h"
#include "text/hex.h"

namespace ferro {

class Output {
 public:
  Output(Console& console, System& system) : console_(console), system_(system) {}

  // From now on text goes to standard output instead of the screen.
  void BindToStandardOutput() { toStandardOutput_ = true; }

  void WriteBytes(const char* bytes, size_t count);
  void Write(const char* zeroEnded);
  void Write(FarText text);
  void Write(char c) { WriteBytes(&c, 1); }
  void Write(const HexDigits& digits) { Write(digits.c_str()); }
  template <unsigned N>
  void Write(const FixedText<N>& text) {
    WriteBytes(text.Data(), text.Length());
  }
  // Decimal, without leading zeros, right-aligned in width columns.
  void WriteDecimal(unsigned value, unsigned width = 0);
  void WriteLine(const char* zeroEnded);  // the text and a line end
  void WriteLine(FarText text);           // the same
  void LineEnd();                         // CR LF
  void Repeat(char c, unsigned count);
  void Backspaces(unsigned count) { Repeat('\b', count); }
  void Blanks(unsigned count) { Repeat(' ', count); }

  void HighIntensity() { console_.SetHighIntensity(true); }
  void LowIntensity() { console_.SetHighIntensity(false); }

 private:
  Console& console_;
  System& system_;
  bool toStandardOutput_ = false;
};

}  // namespace ferro

#endif
