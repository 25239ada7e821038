// The terminal's key bytes as PC key codes.
#ifndef FERRO_PLATFORM_HOST_KEY_DECODE_H
#define FERRO_PLATFORM_HOST_KEY_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <deque>

namespace ferro::host {

// Appends the key codes of the bytes one read from the terminal in raw mode
// returned. A read that begins with a cursor or function key's escape
// sequence (ESC [ or ESC O, then its letter) gives that key as the PC's two
// codes, 0 and the scan code (01h for a letter it does not know); the bytes
// after the letter are dropped. Any other read gives its bytes one by one,
// a line feed as the carriage return of Enter.
void DecodeTerminalBytes(const unsigned char* bytes, size_t count, std::deque<uint8_t>& keys);

}  // namespace ferro::host

#endif
