// Hexadecimal text helpers: upper-case digits at full width with leading
// zeros, no prefix and no suffix. A caller that wants the letter h writes it.
#ifndef FERRO_TEXT_HEX_H
#define FERRO_TEXT_HEX_H

#include <stdint.h>

namespace ferro {

// A short zero-ended run of hex digits, returned by value.
struct HexDigits {
  char chars[9];
  const char* c_str() const { return chars; }
};

// The digit of the low 4 bits.
inline constexpr char kHexDigitTable[] = "0123456789ABCDEF";
inline char HexDigit(unsigned value) { return kHexDigitTable[value & 0x0F]; }
HexDigits HexByte(uint8_t value);
HexDigits HexWord(uint16_t value);
HexDigits HexDword(uint32_t value);

}  // namespace ferro

#endif
