// The simulated PC's extended configuration space: machine files with rows
// at 100h-FF0h (lspci -xxxx) and dumps with items at 100-FFF give functions
// of 4096 bytes, --lspci writes them back, and the window reads their dwords.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/sim/extended_window.h"
#include "platform/sim/lspci_text.h"
#include "platform/sim/machine_file.h"

namespace ferro {
namespace {

using sim::ExtendedFunctions;
using sim::FunctionAddress;
using sim::MachineFileError;
using sim::MachineFunctions;

// Two maps of functions with the same addresses and bytes.
template <typename Map>
bool SameFunctions(const Map& a, const Map& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return !(x.first < y.first) && !(y.first < x.first) && x.second == y.second;
  });
}

std::string Row(unsigned offset, unsigned first) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string row;
  if (offset >= 0x100) row += kDigits[(offset >> 8) & 0xF];
  row += kDigits[(offset >> 4) & 0xF];
  row += "0:";
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned value = (first + i) & 0xFF;
    row += ' ';
    row += kDigits[value >> 4];
    row += kDigits[value & 0xF];
  }
  return row + "\n";
}

// A dump block: the header lines and the 32 rows of 256 bytes, then, when
// extendedRows is not 0, that many rows of eight "OOO = HH" items from 100h.
std::string DumpBlock(const char* header, unsigned extendedRows) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string block = std::string(header) + "\r\nVendor=8086\r\nDevice=1237\r\n\r\n";
  auto item = [&](unsigned offset, int width) {
    std::string text;
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) text += kDigits[(offset >> shift) & 0xF];
    const unsigned value = offset & 0xFF;
    return text + " = " + kDigits[value >> 4] + kDigits[value & 0xF];
  };
  for (unsigned row = 0; row < 32; ++row) {
    for (unsigned i = 0; i < 8; ++i) block += (i == 0 ? "" : "  ") + item(row * 8 + i, 2);
    block += "\r\n";
  }
  for (unsigned row = 0; row < extendedRows; ++row) {
    for (unsigned i = 0; i < 8; ++i) block += (i == 0 ? "" : "  ") + item(0x100 + row * 8 + i, 3);
    block += "\r\n";
  }
  return block + "\r\n\r\n";
}

TEST(SimExtendedSpace, LspciRowsBeyondFFhGiveTheFunctionExtendedSpace) {
  // 00:01.0 has rows 00: and two extended rows, out of order; 00:02.0 none.
  const std::string text =
      "00:01.0 x\n" + Row(0x00, 0x10) + Row(0xff0, 0x80) + Row(0x100, 0x40) + "00:02.0\n" + Row(0x00, 0x20);
  MachineFunctions functions;
  ExtendedFunctions extended;
  MachineFileError error;
  ASSERT_TRUE(sim::ParseMachineText(text, functions, extended, error)) << error.message;
  EXPECT_EQ(functions.size(), 2u);
  ASSERT_EQ(extended.size(), 1u);
  const sim::ExtendedBytes& bytes = extended.at(FunctionAddress{0, 1, 0});
  EXPECT_EQ(bytes[0x000], 0x40);  // 100h
  EXPECT_EQ(bytes[0x00F], 0x4F);
  EXPECT_EQ(bytes[0x010], 0x00);  // 110h: no row gives it
  EXPECT_EQ(bytes[0xEF0], 0x80);  // FF0h
  EXPECT_EQ(bytes[0xEFF], 0x8F);  // FFFh
  EXPECT_EQ(functions.at(FunctionAddress{0, 1, 0})[0], 0x10);

  // The form without the extended map checks the rows all the same.
  MachineFunctions only;
  EXPECT_TRUE(sim::ParseMachineText(text, only, error));
  EXPECT_TRUE(SameFunctions(only, functions));
}

TEST(SimExtendedSpace, FaultyExtendedRowsAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    unsigned line;
    const char* message;
  };
  const Case cases[] = {
      {"an extended row twice", "00:01.0\n" + Row(0x100, 0) + Row(0x100, 1), 3, "row given twice"},
      {"four digits", "00:01.0\n" + std::string("1000:") + Row(0, 0).substr(3), 2,
       "neither a function header nor a row of 16 bytes"},
      {"an extended row before any header", Row(0x200, 0), 1, "row before any function header"},
      {"an extended dump block cut short", DumpBlock("Bus=00h, Device=01h, Function=0h", 479), 1,
       "the function's block gives only 3832 of its 3840 extended bytes"},
      {"a three-digit item below 100h", DumpBlock("Bus=00h, Device=01h, Function=0h", 0) + "0F8 = 00  0F9 = 00\r\n", 39,
       "not a line of a dump file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineFunctions functions;
    ExtendedFunctions extended;
    MachineFileError error;
    EXPECT_FALSE(sim::ParseMachineText(c.text, functions, extended, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
}

TEST(SimExtendedSpace, ADumpWithExtendedItemsLoadsThemAndOneWithoutHasNone) {
  const std::string text =
      DumpBlock("Bus=00h, Device=01h, Function=0h", 480) + DumpBlock("Bus=00h, Device=02h, Function=0h", 0);
  MachineFunctions functions;
  ExtendedFunctions extended;
  MachineFileError error;
  ASSERT_TRUE(sim::ParseMachineText(text, functions, extended, error)) << error.message;
  EXPECT_EQ(functions.size(), 2u);
  ASSERT_EQ(extended.size(), 1u);
  const sim::ExtendedBytes& bytes = extended.at(FunctionAddress{0, 1, 0});
  for (unsigned offset : {0x100u, 0x1FFu, 0x234u, 0xFFFu}) {
    EXPECT_EQ(bytes[offset - 0x100], offset & 0xFF) << std::hex << offset;
  }
  EXPECT_EQ(functions.at(FunctionAddress{0, 2, 0})[0xFF], 0xFF);
}

TEST(SimExtendedSpace, LspciTextWritesAll256RowsOfAFunctionWithExtendedSpace) {
  MachineFunctions functions;
  functions[FunctionAddress{0, 1, 0}] = {};
  functions[FunctionAddress{0, 2, 0}] = {};
  ExtendedFunctions extended;
  sim::ExtendedBytes& bytes = extended[FunctionAddress{0, 1, 0}];
  bytes.fill(0);
  bytes[0] = 0x01;
  bytes[0xEFF] = 0xAB;
  const std::string text = sim::LspciText(functions, extended);
  const std::string rowF0 = "f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
  const std::string second = "00:02.0 0000: 0000:0000 (rev 00)\n";
  const size_t first = text.find("00:01.0 ");
  const size_t at = text.find(second);
  ASSERT_EQ(first, 0u);
  ASSERT_NE(at, std::string::npos);
  const std::string one = text.substr(0, at);
  EXPECT_NE(one.find(rowF0 + "100: 01 00"), std::string::npos);
  EXPECT_NE(one.find("\nff0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ab\n\n"), std::string::npos);
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1 + 256 + 1);
  const std::string two = text.substr(at);
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 1 + 16 + 1);
  EXPECT_EQ(two.find("100:"), std::string::npos);

  // Read back, the same functions.
  MachineFunctions again;
  ExtendedFunctions againExtended;
  MachineFileError error;
  ASSERT_TRUE(sim::ParseMachineText(text, again, againExtended, error)) << error.message;
  EXPECT_TRUE(SameFunctions(again, functions));
  EXPECT_TRUE(SameFunctions(againExtended, extended));
}

TEST(SimExtendedSpace, TheWindowReadsTheDwordsOfFunctionsWithExtendedSpaceAndCountsEveryRead) {
  ExtendedFunctions extended;
  sim::ExtendedBytes& bytes = extended[FunctionAddress{3, 4, 5}];
  bytes.fill(0);
  bytes[0x000] = 0x01;
  bytes[0x001] = 0x00;
  bytes[0x002] = 0x81;
  bytes[0x003] = 0x14;
  bytes[0xEFC] = 0x78;
  bytes[0xEFD] = 0x56;
  bytes[0xEFE] = 0x34;
  bytes[0xEFF] = 0x12;
  unsigned long reads = 0;
  sim::SimExtendedWindow window(extended, reads);
  ASSERT_TRUE(window.Open());
  EXPECT_TRUE(window.Covers(0));
  EXPECT_TRUE(window.Covers(0xFF));
  struct Case {
    uint8_t bus, device, function;
    uint16_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {3, 4, 5, 0x100, 0x14810001u},  // the first dword, lowest byte first
      {3, 4, 5, 0xFFC, 0x12345678u},  // the last one
      {3, 4, 5, 0x104, 0x00000000u},  // bytes no row gave
      {3, 4, 6, 0x100, 0xFFFFFFFFu},  // a function without extended space
      {0, 0, 0, 0x100, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_TRUE(window.ReadDword(c.bus, c.device, c.function, c.offset, value));
    EXPECT_EQ(value, c.value) << std::hex << int{c.bus} << ":" << int{c.device} << "." << int{c.function} << " "
                              << c.offset;
  }
  EXPECT_EQ(reads, 5u);
}

TEST(SimExtendedSpace, AMachineWithoutExtendedRowsHasNoWindow) {
  unsigned long reads = 0;
  sim::SimExtendedWindow window(ExtendedFunctions{}, reads);
  EXPECT_FALSE(window.Open());
  EXPECT_FALSE(window.Covers(0));
  EXPECT_STREQ(window.Reason(), "the simulated PC has no memory-mapped configuration window");
}

}  // namespace
}  // namespace ferro
