// The pieces a report line is built of, appended to any line that takes
// Append(char) and Append(FarText): hex at a fixed width with or without
// its "h", decimal, the names of set bits from a name table, and the
// numbers of set bits. Each is written once here; the report's lines and
// the texts below them use the same.
#ifndef FERRO_TEXT_APPEND_H
#define FERRO_TEXT_APPEND_H

#include <stdint.h>

#include "text/far_text.h"
#include "text/hex.h"
#include "text/name_table.h"

namespace ferro {

// The index-th text of packed, texts one after the other, each ended by its
// zero byte (a table without a pointer per entry, which the DOS build's data
// segment would pay for). index must be below the number of texts.
inline const char* NthText(const char* packed, unsigned index) {
  while (index-- > 0) {
    while (*packed != '\0') ++packed;
    ++packed;
  }
  return packed;
}

// digits hex digits of value (1 to 8), upper-case with leading zeros.
template <class Line>
void AppendHexDigits(Line& line, uint32_t value, unsigned digits) {
  for (unsigned shift = digits * 4; shift > 0; shift -= 4) line.Append(HexDigit(value >> (shift - 4)));
}

// The same and the letter h: "1Fh", "0100h", "FEC00000h".
template <class Line>
void AppendHex(Line& line, uint32_t value, unsigned digits) {
  AppendHexDigits(line, value, digits);
  line.Append('h');
}

// value in decimal, without leading zeros.
template <class Line>
void AppendDecimal(Line& line, uint32_t value) {
  char digits[10];
  unsigned count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10u);
    value /= 10u;
  } while (value != 0);
  while (count > 0) line.Append(digits[--count]);
}

// For each set bit of bits below count, from bit 0 up: a blank and the
// bit's name in names, or "bit N" for a bit the table does not name.
template <class Line>
void AppendNamedBits(Line& line, uint32_t bits, NameTable names, unsigned count = 32) {
  for (unsigned bit = 0; bit < count; ++bit) {
    if ((bits & (1u << bit)) == 0) continue;
    line.Append(' ');
    FarText name(nullptr);
    if (names.Find(static_cast<uint16_t>(bit), name)) {
      line.Append(name);
    } else {
      line.Append(FERRO_FAR("bit "));
      AppendDecimal(line, bit);
    }
  }
}

// The numbers of the set bits of bits below count in decimal, from bit 0
// up, separator before each but the first: "3,4,5,11", "0 2".
template <class Line>
void AppendBitNumbers(Line& line, uint32_t bits, unsigned count, char separator) {
  bool first = true;
  for (unsigned bit = 0; bit < count; ++bit) {
    if ((bits & (1u << bit)) == 0) continue;
    if (!first) line.Append(separator);
    AppendDecimal(line, bit);
    first = false;
  }
}

}  // namespace ferro

#endif
