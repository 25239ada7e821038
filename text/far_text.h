// Constant texts and name tables kept out of the data segment. In FERRO.EXE
// they lie in a segment of their own, which FS points at for the whole run
// (the compiled code never uses FS); on every other build they are ordinary
// read-only data. A FarText is such a text: it does not convert to a plain
// pointer, so every reader goes through FarByte, which is a plain load here
// and a load with an FS override in FERRO.EXE.
//
// Declaring a text:           FERRO_FAR_TEXT(kName, "bytes");
// a text where it is used:    out.Write(FERRO_FAR("bytes"));
// a table of names by key:    FERRO_NAME_TABLE(kNames, {0x01, "one"}, {0x10, "sixteen"});
// (see name_table.h for the tables). The bytes behind FERRO_FAR_TEXT(kName,
// ...) are kNameBytes, for what is computed while compiling (sizeof kNameBytes;
// sizeof kName is only the size of the FarText); the running code reads
// them through kName alone.
#ifndef FERRO_TEXT_FAR_TEXT_H
#define FERRO_TEXT_FAR_TEXT_H

#include <stdint.h>

namespace ferro {

// The placement of a far text's bytes: FERRO.EXE's build defines
// FERRO_FAR_SEGMENT and its linker script gathers the section .fartext into
// the text segment.
#if defined(FERRO_FAR_SEGMENT)
#define FERRO_FAR_PLACE [[gnu::section(".fartext")]]
inline char FarByte(const char* at) {
  char c;
  asm("movb %%fs:%1, %0" : "=q"(c) : "m"(*at));
  return c;
}
#else
#define FERRO_FAR_PLACE
inline char FarByte(const char* at) { return *at; }
#endif

// A zero-ended text in the far segment.
class FarText {
 public:
  explicit constexpr FarText(const char* at) : at_(at) {}

  char operator[](unsigned i) const { return FarByte(at_ + i); }
  bool Empty() const { return (*this)[0] == '\0'; }
  unsigned Length() const {
    unsigned length = 0;
    while ((*this)[length] != '\0') ++length;
    return length;
  }
  // The text from its byte skip on (skip <= Length()).
  FarText From(unsigned skip) const { return FarText(at_ + skip); }
  // Copies up to capacity - 1 bytes into to, zero-ended; returns the count
  // copied.
  unsigned CopyTo(char* to, unsigned capacity) const {
    unsigned count = 0;
    for (char c; count + 1 < capacity && (c = (*this)[count]) != '\0'; ++count) to[count] = c;
    to[count] = '\0';
    return count;
  }
  // Same bytes as the plain zero-ended text.
  bool Equals(const char* zeroEnded) const {
    unsigned i = 0;
    for (char c; (c = (*this)[i]) != '\0'; ++i) {
      if (zeroEnded[i] != c) return false;
    }
    return zeroEnded[i] == '\0';
  }

 private:
  const char* at_;
};

// What FERRO_FAR_TEXT declares: an empty object that gives the FarText of
// its bytes as a constant. A FarText object of its own would be kept in the
// data segment wherever the compiler copies it from memory, which takes
// fewer bytes of 16-bit code than an address given in the instruction.
template <const char* Bytes>
struct FarLiteral {
  constexpr operator FarText() const { return FarText(Bytes); }
  char operator[](unsigned i) const { return FarText(Bytes)[i]; }
  bool Empty() const { return FarText(Bytes).Empty(); }
  unsigned Length() const { return FarText(Bytes).Length(); }
  FarText From(unsigned skip) const { return FarText(Bytes).From(skip); }
  unsigned CopyTo(char* to, unsigned capacity) const { return FarText(Bytes).CopyTo(to, capacity); }
  bool Equals(const char* zeroEnded) const { return FarText(Bytes).Equals(zeroEnded); }
};

}  // namespace ferro

// A named far text at namespace or block scope.
#define FERRO_FAR_TEXT(name, literal)                            \
  FERRO_FAR_PLACE static constexpr char name##Bytes[] = literal; \
  constexpr ::ferro::FarLiteral<name##Bytes> name {}

// A far text in place, as an expression.
#define FERRO_FAR(literal)                                   \
  ([]() {                                                    \
    FERRO_FAR_PLACE static constexpr char bytes[] = literal; \
    return ::ferro::FarText(bytes);                          \
  }())

#endif
