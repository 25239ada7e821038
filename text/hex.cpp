#include "text/hex.h"

namespace ferro {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

HexDigits Digits(uint32_t value, unsigned count) {
  HexDigits out{};
  for (unsigned i = 0; i < count; ++i) {
    out.chars[count - 1 - i] = kDigits[value & 0x0F];
    value >>= 4;
  }
  out.chars[count] = '\0';
  return out;
}
}  // namespace

char HexDigit(unsigned value) { return kDigits[value & 0x0F]; }
HexDigits HexByte(uint8_t value) { return Digits(value, 2); }
HexDigits HexWord(uint16_t value) { return Digits(value, 4); }
HexDigits HexDword(uint32_t value) { return Digits(value, 8); }

}  // namespace ferro
