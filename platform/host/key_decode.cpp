// The terminal's key bytes as PC key codes: the escape sequences of the
// cursor and function keys, in one table with their PC scan codes.
#include "platform/host/key_decode.h"

namespace ferro::host {

namespace {

constexpr unsigned char kEscape = 0x1B;

// The letter that ends a key's escape sequence (after ESC [ or ESC O), and
// the key's PC scan code.
struct EscapeKey {
  unsigned char letter;
  uint8_t scanCode;
};

constexpr EscapeKey kEscapeKeys[] = {
    {'A', 0x48},  // up
    {'B', 0x50},  // down
    {'C', 0x4D},  // right
    {'D', 0x4B},  // left
    {'H', 0x47},  // home
    {'F', 0x4F},  // end
    {'P', 0x3B},  // F1
    {'Q', 0x3C},  // F2
    {'R', 0x3D},  // F3
    {'S', 0x3E},  // F4
};

// The scan code a sequence with a letter the table does not hold gives.
constexpr uint8_t kUnknownScanCode = 0x01;

uint8_t ScanCode(unsigned char letter) {
  for (const EscapeKey& key : kEscapeKeys) {
    if (key.letter == letter) return key.scanCode;
  }
  return kUnknownScanCode;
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
