// Digits are written from the lowest nibble up into a field of fixed width, so every value keeps its leading zeros.
#include "text/hex.h"

namespace ferro {

namespace {

HexDigits Digits(uint32_t value, unsigned count) {
  HexDigits out{};
  for (unsigned i = 0; i < count; ++i) {
    out.chars[count - 1 - i] = HexDigit(value);
    value >>= 4;
  }
  out.chars[count] = '\0';
  return out;
}
}  // namespace

HexDigits HexByte(uint8_t value) { return Digits(value, 2); }
HexDigits HexWord(uint16_t value) { return Digits(value, 4); }
HexDigits HexDword(uint32_t value) { return Digits(value, 8); }

}  // namespace ferro
