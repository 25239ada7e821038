// The pager and the report line: rows counted at 80 columns, a page that
// shows whole before its prompt, and lines too long for the buffer
// continued, never cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/line.h"
#include "report/pager.h"
#include "tests/support/fake_platform.h"
#include "text/bytes.h"

namespace ferro {
namespace {

using testing::FakeMachine;

const std::string kPrompt =
    "Weiter: Taste dr\x81"
    "cken... " +
    std::string(25, '\b');

struct PagerBench {
  PagerBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    program.output.BindToStandardOutput();
    program.outputRedirected = true;
    machine.console.Type(std::string(50, 'x'));
  }
  const std::string& Out() const { return machine.system.standardOutput; }
  // The lines written, without their line ends and prompts.
  std::vector<std::string> Lines() const {
    std::string out = Out();
    for (size_t at; (at = out.find(kPrompt)) != std::string::npos;) out.erase(at, kPrompt.size());
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = out.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(out.substr(at, end - at));
    }
    return lines;
  }
  FakeMachine machine;
  Program program;
};

TEST(Pager, CountsTheScreenRowsOfEachLine) {
  struct Case {
    unsigned length;
    int16_t rows;
  } cases[] = {{0, 1}, {1, 1}, {79, 1}, {80, 2}, {159, 2}, {160, 3}, {255, 4}};
  for (const Case& c : cases) {
    PagerBench bench;
    Pager pager(bench.program, 0);
    const std::string line(c.length, 'a');
    pager.WriteLine(line.data(), c.length);
    EXPECT_EQ(pager.Lines(), c.rows) << c.length;
    EXPECT_EQ(bench.Out(), line + "\r\n");
  }
}

TEST(Pager, APageIsWholeOnTheScreenWhenItsPromptShows) {
  struct Case {
    const char* name;
    int16_t before;    // lines on the page
    unsigned length;   // of the line written then
    bool promptFirst;  // the page ends before the line
    bool promptAfter;  // the page ends after it
    int16_t after;     // lines on the page then
  } cases[] = {
      {"a row short of the page", 22, 10, false, true, 0},
      {"two rows where one is left: the prompt's row is spare", 22, 100, false, true, 0},
      {"three rows where one is left", 22, 200, true, false, 3},
      {"four rows where two are left", 21, 250, true, false, 4},
      {"four rows where four are left", 19, 250, false, true, 0},
      {"an empty page takes any line", 0, 250, false, false, 4},
  };
  for (const Case& c : cases) {
    PagerBench bench;
    Pager pager(bench.program, c.before);
    const std::string line(c.length, 'a');
    pager.WriteLine(line.data(), c.length);
    std::string want = line + "\r\n";
    if (c.promptFirst) want = kPrompt + want;
    if (c.promptAfter) want += kPrompt;
    EXPECT_EQ(bench.Out(), want) << c.name;
    EXPECT_EQ(pager.Lines(), c.after) << c.name;
  }
}

TEST(Pager, TheListingsLinesCountOneEachAndAnUnpagedReportNeverStops) {
  PagerBench bench;
  Pager pager(bench.program, 0);
  for (int i = 0; i < 22; ++i) pager.CountLine();
  pager.NoteLine();  // the driver's line after the listing: no stop
  EXPECT_EQ(pager.Lines(), 23);
  EXPECT_EQ(bench.Out(), "");
  pager.CountLine();
  EXPECT_EQ(bench.Out(), kPrompt);

  PagerBench unpaged;
  Pager report(unpaged.program, 0, false);
  const std::string wide(200, 'w');
  for (int i = 0; i < 40; ++i) report.WriteLine(wide.data(), 200);
  EXPECT_EQ(unpaged.Out().find("Weiter"), std::string::npos);
}

std::string Repeat(const std::string& word, unsigned count) {
  std::string text;
  for (unsigned i = 0; i < count; ++i) text += word;
  return text;
}

TEST(Line, ALineTooLongForTheBufferIsContinuedNeverCut) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "  [100h] short", {"  [100h] short"}},
      {"exactly 255 bytes", std::string(255, 'a'), {std::string(255, 'a')}},
      {"broken at the last blank", Repeat("word ", 60), {Repeat("word ", 50) + "word", "    " + Repeat("word ", 9)}},
      {"no blank: broken at the end of the buffer",
       std::string(300, 'b'),
       {std::string(255, 'b'), "    " + std::string(45, 'b')}},
      {"three lines",
       Repeat("abcdefgh ", 60),
       {Repeat("abcdefgh ", 27) + "abcdefgh", "    " + Repeat("abcdefgh ", 26) + "abcdefgh",
        "    abcdefgh " + Repeat("abcdefgh ", 4)}},
  };
  for (const Case& c : cases) {
    PagerBench bench;
    Pager pager(bench.program, -1000);
    Line line(pager);
    line.Append(c.text.c_str());
    line.End();
    EXPECT_EQ(bench.Lines(), c.lines) << c.name;
    EXPECT_TRUE(line.Empty()) << c.name;
  }
}

TEST(Line, AddressAndNameOrId) {
  Line line;
  AppendAddress(line, FunctionAddress{BusNumber{0xFE}, DeviceNumber{0x1F}, FunctionNumber{7}});
  line.Append(' ');
  AppendNameOrId(line, NameText("Intel Corporation"), 0x8086, FERRO_FAR("vendor "));
  line.Append(' ');
  AppendNameOrId(line, NameText(), 0x1234, FERRO_FAR("device "));
  line.Append(' ');
  AppendNameOrId(line, NameText(), 0x00AB);
  EXPECT_STREQ(line.Data(), "FE:1F.7 Intel Corporation device 1234h 00ABh");
}

FERRO_NAME_TABLE(kSomeBits, {0, "A"}, {3, "D"});
FERRO_NAME_TABLE(kFirstBits, {0, "A"}, {1, "B"}, {2, "C"});

TEST(Append, NumbersAndBits) {
  struct Case {
    std::string got;
    const char* want;
  };
  auto build = [](auto append) {
    Line line;
    append(line);
    return std::string(line.Data(), line.Length());
  };
  const Case cases[] = {
      {build([](Line& l) { AppendHex(l, 0x1F, 2); }), "1Fh"},
      {build([](Line& l) { AppendHex(l, 0x100, 3); }), "100h"},
      {build([](Line& l) { AppendHex(l, 0xFEC00000u, 8); }), "FEC00000h"},
      {build([](Line& l) { AppendHexDigits(l, 0xABCD, 2); }), "CD"},
      {build([](Line& l) { AppendDecimal(l, 0); }), "0"},
      {build([](Line& l) { AppendDecimal(l, 4294967295u); }), "4294967295"},
      {build([](Line& l) { AppendNamedBits(l, 0x8000000Bu, kSomeBits); }), " A bit 1 D bit 31"},
      {build([](Line& l) { AppendNamedBits(l, 0xFF, kFirstBits, 2); }), " A B"},
      {build([](Line& l) { AppendBitNumbers(l, 0x8E38, 16, ','); }), "3,4,5,9,10,11,15"},
      {build([](Line& l) { AppendBitNumbers(l, 0x80000005u, 32, ' '); }), "0 2 31"},
      {build([](Line& l) { AppendBitNumbers(l, 0, 32, ' '); }), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  const uint8_t bytes[] = {0x86, 0x80, 0x34, 0x12};
  EXPECT_EQ(LittleWord(bytes), 0x8086);
  EXPECT_EQ(LittleDword(bytes), 0x12348086u);
}

}  // namespace
}  // namespace ferro
