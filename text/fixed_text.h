// Fixed-capacity byte texts. Every text the program handles (argument, list
// line, name, path) is one of these: no heap, no exceptions, bytes taken as
// they are (code page 437). Storing a longer text keeps its first Capacity
// bytes.
#ifndef FERRO_TEXT_FIXED_TEXT_H
#define FERRO_TEXT_FIXED_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "text/far_text.h"

namespace ferro {

template <unsigned Capacity>
class FixedText {
  static_assert(Capacity >= 1 && Capacity <= 255, "texts hold at most 255 bytes");

 public:
  FixedText() = default;
  explicit FixedText(const char* zeroEnded) { Assign(zeroEnded); }
  explicit FixedText(FarText text) { Assign(text); }

  unsigned Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  static constexpr unsigned MaxLength() { return Capacity; }

  // Bytes as stored; Data() is always followed by a zero byte.
  const char* Data() const { return chars_; }
  char operator[](unsigned i) const { return chars_[i]; }
  char& operator[](unsigned i) { return chars_[i]; }

  void Clear() {
    length_ = 0;
    chars_[0] = '\0';
  }

  // Appends one byte; returns false (and changes nothing) when full.
  bool Append(char c) {
    if (length_ >= Capacity) return false;
    chars_[length_++] = c;
    chars_[length_] = '\0';
    return true;
  }

  void Append(const char* bytes, unsigned count) {
    for (unsigned i = 0; i < count && Append(bytes[i]); ++i) {
    }
  }

  void Append(const char* zeroEnded) {
    while (*zeroEnded != '\0' && Append(*zeroEnded)) ++zeroEnded;
  }

  void Append(FarText text) {
    for (unsigned i = 0; text[i] != '\0' && Append(text[i]); ++i) {
    }
  }

  void Assign(const char* bytes, unsigned count) {
    Clear();
    Append(bytes, count);
  }

  void Assign(const char* zeroEnded) {
    Clear();
    Append(zeroEnded);
  }

  void Assign(FarText text) {
    Clear();
    Append(text);
  }

  template <unsigned Other>
  void Assign(const FixedText<Other>& other) {
    Assign(other.Data(), other.Length());
  }

  bool Equals(const char* zeroEnded) const {
    unsigned i = 0;
    for (; i < length_; ++i) {
      if (zeroEnded[i] != chars_[i] || zeroEnded[i] == '\0') return false;
    }
    return zeroEnded[i] == '\0';
  }

  bool Equals(FarText text) const {
    unsigned i = 0;
    for (; i < length_; ++i) {
      const char c = text[i];
      if (c != chars_[i] || c == '\0') return false;
    }
    return text[i] == '\0';
  }

  bool StartsWith(FarText text) const {
    for (unsigned i = 0;; ++i) {
      const char c = text[i];
      if (c == '\0') return true;
      if (i >= length_ || chars_[i] != c) return false;
    }
  }

  bool StartsWith(const char* zeroEnded) const {
    for (unsigned i = 0; zeroEnded[i] != '\0'; ++i) {
      if (i >= length_ || chars_[i] != zeroEnded[i]) return false;
    }
    return true;
  }

 private:
  uint8_t length_ = 0;
  char chars_[Capacity + 1] = {};
};

// The general text: at most 255 bytes.
using Text = FixedText<255>;

}  // namespace ferro

#endif
