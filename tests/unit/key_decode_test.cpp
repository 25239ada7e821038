// The terminal's bytes as PC key codes: each cursor and function key's
// escape sequence (after ESC [ and after ESC O) as 0 and its scan code.
#include "platform/host/key_decode.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace ferro::host {
namespace {

std::vector<uint8_t> Keys(const std::string& read) {
  std::deque<uint8_t> keys;
  DecodeTerminalBytes(reinterpret_cast<const unsigned char*>(read.data()), read.size(), keys);
  return {keys.begin(), keys.end()};
}

TEST(DecodeTerminalBytes, EachKeySequenceGivesItsScanCode) {
  struct Case {
    char letter;
    uint8_t scanCode;
  } cases[] = {
      {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F},
      {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E}, {'Z', 0x01},  // Z: a key the PC has no code for
  };
  for (const Case& c : cases) {
    for (const char* introducer : {"\x1b[", "\x1bO"}) {
      const std::vector<uint8_t> expected = {0, c.scanCode};
      EXPECT_EQ(Keys(std::string(introducer) + c.letter), expected) << introducer + 1 << c.letter;
    }
  }
}

TEST(DecodeTerminalBytes, OtherReadsGiveTheirBytesWithEnterForALineFeed) {
  struct Case {
    const char* name;
    std::string read;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"typed keys", "a\n", {'a', '\r'}},
      {"a bare escape and a short sequence", "\x1b[", {0x1B, '['}},
      {"an escape not of a key", "\x1bxA", {0x1B, 'x', 'A'}},
      {"bytes after a key's letter are dropped", "\x1b[AB", {0, 0x48}},
      {"a sequence with parameters: no PC key", "\x1b[1;5A", {0, 0x01}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.read), c.keys) << c.name;
}

}  // namespace
}  // namespace ferro::host
