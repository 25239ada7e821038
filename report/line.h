// A report line, built piece by piece (with the pieces of text/append.h and
// the two below) and written through the pager. A line holds 255 bytes; one
// that would grow past them is never cut: the part up to its last blank is
// written as a line of its own and the rest continues on the next line,
// indented by four blanks.
#ifndef FERRO_REPORT_LINE_H
#define FERRO_REPORT_LINE_H

#include <stdint.h>

#include "report/pager.h"
#include "run/device_table.h"
#include "run/function_address.h"
#include "text/append.h"
#include "text/far_text.h"
#include "text/fixed_text.h"

namespace ferro {

class Line {
 public:
  static constexpr unsigned kCapacity = 255;

  // A line written through pager. Without a pager a line only holds its
  // first 255 bytes: for a test that looks at a line that fits.
  explicit Line(Pager* pager = nullptr) : pager_(pager) {}
  explicit Line(Pager& pager) : pager_(&pager) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  unsigned Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  const char* Data() const { return chars_; }  // followed by a zero byte
  char& operator[](unsigned i) { return chars_[i]; }

  void Clear() {
    length_ = 0;
    chars_[0] = '\0';
  }
  void Append(char c);
  void Append(const char* bytes, unsigned count);
  void Append(const char* zeroEnded);
  void Append(FarText text);
  template <unsigned N>
  void Append(const FixedText<N>& text) {
    Append(text.Data(), text.Length());
  }
  void Append(const Line& other) { Append(other.Data(), other.Length()); }
  void Assign(const char* zeroEnded) {
    Clear();
    Append(zeroEnded);
  }
  void Assign(FarText text) {
    Clear();
    Append(text);
  }
  template <unsigned N>
  void Assign(const FixedText<N>& text) {
    Clear();
    Append(text);
  }

  // Writes the line through the pager and starts an empty one.
  void End();

 private:
  // The line is full: writes it up to its last blank, and keeps the rest
  // after the continuation's indent.
  void Continue();

  Pager* pager_;
  uint8_t length_ = 0;
  char chars_[kCapacity + 1] = {};
};

// "BB:DD.F", the bus, device and function in hex.
void AppendAddress(Line& line, const FunctionAddress& address);

// The name, or for a function the vendor list does not name, word (when
// given) and the ID in hex with its h: "vendor 8086h", "1234h".
void AppendNameOrId(Line& line, const NameText& name, uint16_t id);
void AppendNameOrId(Line& line, const NameText& name, uint16_t id, FarText word);

}  // namespace ferro

#endif
