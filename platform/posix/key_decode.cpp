#include "platform/posix/key_decode.h"

namespace ferro::host {

namespace {

constexpr unsigned char kEscape = 0x1B;

// The PC scan code of the letter that ends a cursor or function key's
// escape sequence.
uint8_t ScanCode(unsigned char letter) {
  switch (letter) {
    case 'A':
      return 0x48;  // up
    case 'B':
      return 0x50;  // down
    case 'C':
      return 0x4D;  // right
    case 'D':
      return 0x4B;  // left
    case 'H':
      return 0x47;  // home
    case 'F':
      return 0x4F;  // end
    case 'P':
      return 0x3B;  // F1
    case 'Q':
      return 0x3C;  // F2
    case 'R':
      return 0x3D;  // F3
    case 'S':
      return 0x3E;  // F4
    default:
      return 0x01;
  }
}

}  // namespace

void DecodeTerminalBytes(const unsigned char* bytes, size_t count, std::deque<uint8_t>& keys) {
  if (count >= 3 && bytes[0] == kEscape && (bytes[1] == '[' || bytes[1] == 'O')) {
    keys.push_back(0);
    keys.push_back(ScanCode(bytes[2]));
    return;
  }
  for (size_t i = 0; i < count; ++i) keys.push_back(bytes[i] == '\n' ? '\r' : bytes[i]);
}

}  // namespace ferro::host
