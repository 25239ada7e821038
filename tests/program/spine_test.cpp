// The program as a whole through ferrolist-sim: banner, debug port report,
// keyboard script, output faults and Ctrl-Break.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_texts.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using testing::kBanner;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

TEST(Spine, BannerAloneWhenNoMechanism) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {"NOSCREEN", {"NOSCREEN"}, kBanner},
      {"screen", {}, kBanner + "\r\n"},
      {"lower case", {"noscreen"}, kBanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimResult r = RunSim({{"--mechanism", "none"}, c.arguments});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(r.stats, "config_reads=32 port_reads=34 port_writes=32 waited_ms=0 records=1 exit=0");
  }
}

TEST(Spine, DebugPortReportWaitsForEnter) {
  struct Case {
    const char* mechanism;
    std::string firstLine;
  } cases[] = {{"1", "Port[0CFB]=00\r\n"}, {"none", "Port[0CFB]=FF\r\n"}, {"2", "Port[0CFB]=FF\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mechanism);
    const SimResult waited = RunSim({{"--mechanism", c.mechanism, "--machine",
                                      testing::SourcePath("tests/whole/fixtures/off_bus0.lspci"), "--keys", "\n"},
                                     {"DEBUG", "NOSCREEN"}});
    EXPECT_EQ(waited.status, 0);
    EXPECT_EQ(waited.output.substr(0, c.firstLine.size() + kBanner.size()), c.firstLine + kBanner);

    const SimResult noKey = RunSim({{"--mechanism", c.mechanism, "--keys", ""}, {"DEBUG"}});
    EXPECT_EQ(noKey.status, 99);
    EXPECT_EQ(noKey.output, c.firstLine);  // nothing after the wait
    EXPECT_EQ(noKey.errors, "ferrolist-sim: keyboard script exhausted\n");
    EXPECT_EQ(noKey.stats.substr(noKey.stats.size() - 8), " exit=99");
  }
}

TEST(Spine, WaitForEnterTakesKeysUpToEnter) {
  // "ab\r" satisfies the report's wait; the spare "x" is never read.
  const SimResult r = RunSim({{"--mechanism", "none", "--keys", "ab\rx"}, {"DEBUG", "NOSCREEN"}});
  EXPECT_EQ(r.status, 0);
  const SimResult short_ = RunSim({{"--mechanism", "none", "--keys", "ab"}, {"DEBUG", "NOSCREEN"}});
  EXPECT_EQ(short_.status, 99);
}

TEST(Spine, StandardOutputOnDevFullEndsWithReport) {
  SimRun run{{"--mechanism", "none"}, {"NOSCREEN"}};
  run.stdoutToDevFull = true;
  const SimResult r = RunSim(run);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.errors, "ferrolist-sim: I/O error 101: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(r.stats, "config_reads=32 port_reads=34 port_writes=32 waited_ms=0 records=1 exit=101");
}

TEST(Spine, CtrlBreakDuringKeyboardWaitEndsWith255) {
  SimRun run{{"--mechanism", "none"}, {"DEBUG", "NOSCREEN"}};
  run.terminalKeyboard = true;
  run.interruptWhenOutputEnds = "Port[0CFB]=FF\r\n";
  const SimResult r = RunSim(run);
  ASSERT_TRUE(r.signalSent) << "the output never ended with the awaited text within the run's time limit; "
                               "it was: "
                            << ::testing::PrintToString(r.output);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, "Port[0CFB]=FF\r\n");
  EXPECT_EQ(r.stats, "config_reads=0 port_reads=1 port_writes=0 waited_ms=0 records=0 exit=255");
}

// --help and --version answer on standard output with status 0, before
// anything else is read (the machine file named after them is never
// opened); after a lone -- they are the program's words.
TEST(Spine, HelpAndVersionAnswerWithStatus0WithoutRunningTheProgram) {
  const std::string missing = testing::MakeTempDirectory() + "/none.lspci";
  const SimResult help = RunSim({{"--help", "--machine", missing}, {}});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(help.output.rfind("usage: ferrolist-sim [--machine FILE]", 0), 0u) << help.output;
  EXPECT_NE(help.output.find("\n  --lspci "), std::string::npos) << help.output;
  EXPECT_EQ(help.stats, "");  // the program did not start
  const SimResult version = RunSim({{"--records", "3", "--version", "--machine", missing}, {}});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.errors, "");
  EXPECT_EQ(version.output, "ferrolist-sim 3.00.03\u00DF\n");
  EXPECT_EQ(version.stats, "");
  const SimResult word = RunSim({{"--mechanism", "none", "--"}, {"--help", "NOSCREEN"}});
  EXPECT_EQ(word.status, 0);
  EXPECT_EQ(word.output.rfind(testing::kBanner, 0), 0u) << word.output;
}

TEST(Spine, MalformedSimulatorOptionsDoNotStartTheProgram) {
  const char* bad[][2] = {
      {"--mechanism", "3"}, {"--records", "-1"}, {"--records", "x"}, {"--records", "+5"}, {"--bogus", ""}};
  for (const auto& option : bad) {
    SimRun run;
    run.simulatorOptions = {option[0]};
    if (option[1][0] != '\0') run.simulatorOptions.push_back(option[1]);
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 2) << option[0];
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errors.find("ferrolist-sim: "), std::string::npos);
    EXPECT_EQ(r.stats, "");  // the program did not start
  }
}

// A block of the program's dump file with the first rows of 8 items.
std::string DumpBlock(const char* header, int rows) {
  std::string block = std::string(header) + "\r\nVendor=8086\r\n  Intel\r\nDevice=1237\r\n\r\n";
  char item[16];
  for (int row = 0; row < rows; ++row) {
    for (int i = 0; i < 8; ++i) {
      std::snprintf(item, sizeof item, "%02X = 00", row * 8 + i);
      block += (i > 0 ? "  " : "") + std::string(item);
    }
    block += "\r\n";
  }
  return block + "\r\n\r\n";
}

TEST(Spine, MalformedMachineFileIsNamedWithItsLine) {
  const std::string dir = testing::MakeTempDirectory();
  const std::string whole = DumpBlock("Bus=00h, Device=00h, Function=0h", 32);
  const std::string row = " 86 80 37 12 00 00 00 00 02 00 00 06 00 00 00 00";  // 16 bytes
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"00:00.0\n00: 86 80\n", ":2: neither a function header nor a row of 16 bytes\n"},
      {"00: 86 80 37 12 00 00 00 00 00 00 00 00 00 00 00 00\n", ":1: row before any function header\n"},
      {"00:00.0\n\n00:00.0 again\n", ":3: function given twice\n"},
      {"0001:00:00.0\n", ":1: only PCI domain 0000 can be simulated\n"},
      {"00:20.0\n", ":1: neither a function header nor a row of 16 bytes\n"},
      {"00:00.0x\n", ":1: neither a function header nor a row of 16 bytes\n"},  // text glued to the header
      // A row's offset is a multiple of 16: one at F8h would run past the
      // function's 256 bytes.
      {"00:00.0\n08:" + row + "\n", ":2: neither a function header nor a row of 16 bytes\n"},
      {"00:00.0\nf8:" + row + "\n", ":2: neither a function header nor a row of 16 bytes\n"},
      {"00:00.0\n00:" + row + " 00\n", ":2: neither a function header nor a row of 16 bytes\n"},  // a 17th byte
      {"00:00.0\n00:" + row + "\n10:" + row + "\n00:" + row + "\n", ":4: row given twice\n"},
      {"Bus=00h, Device=00h, Function=0h\n00:00.0\n", ":2: not a line of a dump file\n"},
      // A dump block cut short is not a capture: lspci text may leave rows
      // out (a capture made with -x has 4), the program's dump never does.
      {DumpBlock("Bus=00h, Device=00h, Function=0h", 0), ":1: the function's block gives only 0 of its 256 bytes\n"},
      {whole + DumpBlock("Bus=00h, Device=01h, Function=0h", 31),
       ":40: the function's block gives only 248 of its 256 bytes\n"},
      {DumpBlock("Bus=00h, Device=01h, Function=0h", 3) + whole,
       ":1: the function's block gives only 24 of its 256 bytes\n"},
      // A row given twice is refused where it repeats, whether the block is
      // then complete (32 rows and the first again) or one row short of it.
      {whole.substr(0, whole.size() - 4) + "00 = 11  01 = 00  02 = 00  03 = 00  04 = 00  05 = 00  06 = 00  07 = 00\r\n",
       ":38: row given twice\n"},
      {DumpBlock("Bus=00h, Device=00h, Function=0h", 31) +
           "F0 = 00  F1 = 00  F2 = 00  F3 = 00  F4 = 00  F5 = 00  F6 = 00  F7 = 00\r\n",
       ":39: row given twice\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "/m" + std::to_string(n++) + ".lspci";
    FILE* f = fopen(path.c_str(), "w");
    fputs(c.text.c_str(), f);
    fclose(f);
    const SimResult r = RunSim({{"--machine", path}, {}});
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.errors, "ferrolist-sim: " + path + c.message);
  }
  const SimResult missing = RunSim({{"--machine", dir + "/none.lspci"}, {}});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.errors,
            "ferrolist-sim: " + dir + "/none.lspci: cannot read the machine file: No such file or directory\n");
}

}  // namespace
}  // namespace ferro
