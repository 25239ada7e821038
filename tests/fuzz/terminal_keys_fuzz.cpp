// Fuzz target: the decoding of what the terminal sends into PC key codes.
//
// Input: a series of reads, each a length byte (its low four bits plus one:
// 1 to 16 bytes, what one read of the terminal in raw mode returns) and then
// that many bytes (fewer at the end of the input). Every read must give
// either one extended key, the two codes 0 and a scan code of the PC's
// cursor and function keys (01h for one it does not know), from a read that
// begins with an escape sequence, or its own bytes one for one with a line
// feed turned into Enter; the keys of earlier reads stay as they were.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/host/key_decode.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "terminal keys fuzz: %s\n", what);
  std::abort();
}

bool KnownScanCode(uint8_t code) {
  for (uint8_t known : {0x48, 0x50, 0x4D, 0x4B, 0x47, 0x4F, 0x3B, 0x3C, 0x3D, 0x3E, 0x01}) {
    if (code == known) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::deque<uint8_t> keys;
  size_t at = 0;
  while (at < size) {
    size_t count = (data[at++] & 0x0F) + 1u;
    if (count > size - at) count = size - at;
    const unsigned char* bytes = data + at;
    at += count;
    const size_t earlier = keys.size();
    const uint8_t lastEarlier = earlier > 0 ? keys.back() : 0;
    ferro::host::DecodeTerminalBytes(bytes, count, keys);
    if (keys.size() < earlier || (earlier > 0 && keys[earlier - 1] != lastEarlier)) Broken("an earlier key changed");
    const size_t added = keys.size() - earlier;
    const bool escape = count >= 3 && bytes[0] == 0x1B && (bytes[1] == '[' || bytes[1] == 'O');
    if (escape) {
      if (added != 2 || keys[earlier] != 0) Broken("an escape sequence not given as an extended key");
      if (!KnownScanCode(keys[earlier + 1])) Broken("an extended key with a scan code of no PC key");
      continue;
    }
    if (added != count) Broken("a read not given byte for byte");
    for (size_t i = 0; i < count; ++i) {
      const uint8_t key = keys[earlier + i];
      if (key == '\n') Broken("a line feed given as a key");
      if (key != (bytes[i] == '\n' ? '\r' : bytes[i])) Broken("a byte given as another key");
    }
  }
  return 0;
}
