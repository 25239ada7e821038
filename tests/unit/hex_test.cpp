#include "text/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace ferro {
namespace {

TEST(Hex, DigitsAreUpperCaseFullWidth) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {std::string(1, HexDigit(0x0)), "0"},
      {std::string(1, HexDigit(0xA)), "A"},
      {std::string(1, HexDigit(0x1F)), "F"},  // higher bits ignored
      {HexByte(0x00).c_str(), "00"},
      {HexByte(0x0B).c_str(), "0B"},
      {HexByte(0xE1).c_str(), "E1"},
      {HexWord(0x0000).c_str(), "0000"},
      {HexWord(0x10EC).c_str(), "10EC"},
      {HexWord(0xFFFF).c_str(), "FFFF"},
      {HexDword(0x0).c_str(), "00000000"},
      {HexDword(0x80000800u).c_str(), "80000800"},
      {HexDword(0xDEADBEEFu).c_str(), "DEADBEEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace ferro
