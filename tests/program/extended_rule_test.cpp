// Which functions EXT gives extended space, as the kernel decides it, and
// what a dump carries so that its replay says what the run itself said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::MakeTempDirectory;
using testing::RunSim;
using testing::SimResult;
using testing::SourcePath;

std::string VendorList() { return SourcePath("tests/whole/fixtures/ext.pci"); }

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A host bridge (class 0600h) is tried without a PCI Express capability, as
// the kernel tries it; another bridge without one is not, whatever rows the
// machine gives it.
TEST(ExtendedRule, AHostBridgeHasExtendedSpaceWithoutAPciExpressCapability) {
  const std::string dir = MakeTempDirectory();
  const std::string machine = dir + "/bridges.lspci";
  WriteFile(machine,
            "00:00.0 host bridge without capabilities\n"
            "00: 86 80 c0 29 06 00 00 00 00 00 00 06 00 00 00 00\n"
            "100: 0b 00 01 00 cd ab 01 01 00 00 00 00 00 00 00 00\n"
            "\n"
            "00:01.0 ISA bridge without capabilities\n"
            "00: 86 80 00 70 07 00 00 00 00 00 01 06 00 00 00 00\n"
            "100: 0b 00 01 00 cd ab 01 01 00 00 00 00 00 00 00 00\n");
  const SimResult r = RunSim({{"--machine", machine, "--keys", std::string(20, ' ')}, {"EXT"}, dir, VendorList()});
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string line = "  [100h] 000Bh Vendor-Specific v1 ID ABCDh rev 1 length 010h\r\n";
  EXPECT_EQ(Count(r.output, line), 1u) << r.output;
  EXPECT_NE(r.output.find("Device=82G33 DRAM Controller,                               Rev=00h\r\n" + line),
            std::string::npos)
      << r.output;
}

// A run whose machine has the window but no function with extended space
// says nothing of it; its dump carries the window in the extended bytes of
// one function, so that the dump replays with the same listing (and dump),
// not with a line that there is no window. A machine without the window
// says so on both runs.
TEST(ExtendedRule, ADumpReplaysWhatTheRunSaidOfTheWindow) {
  struct Case {
    const char* name;
    std::string machine;
    bool window;
  } cases[] = {
      {"extended rows only for conventional PCI",
       "00:00.0 host bridge, no extended rows\n"
       "00: 86 80 c0 29 06 00 00 00 00 00 00 06 00 00 00 00\n"
       "\n"
       "00:05.0 conventional PCI with extended rows\n"
       "00: 86 80 0e 10 07 00 00 00 00 00 00 02 00 00 00 00\n"
       "100: 01 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
       true},
      {"a PCI Express endpoint whose dword at 100h is all ones",
       "00:00.0 host bridge, no extended rows\n"
       "00: 86 80 c0 29 06 00 00 00 00 00 00 06 00 00 00 00\n"
       "\n"
       "00:02.0 endpoint\n"
       "00: 86 80 d3 10 06 00 10 00 00 00 00 02 00 00 00 00\n"
       "30: 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00\n"
       "40: 10 00 02 00 00 00 00 00 00 00 00 00 11 00 00 00\n"
       "100: ff ff ff ff 00 00 00 00 00 00 00 00 00 00 00 00\n",
       true},
      {"no extended rows at all",
       "00:00.0 host bridge, no extended rows\n"
       "00: 86 80 c0 29 06 00 00 00 00 00 00 06 00 00 00 00\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = MakeTempDirectory();
    WriteFile(dir + "/machine.lspci", c.machine);
    const std::vector<std::string> keys = {"--keys", std::string(20, ' ')};
    const SimResult live = RunSim(
        {{"--machine", dir + "/machine.lspci", keys[0], keys[1]}, {"ALL", "EXT", "DUMP=LIVE.TXT"}, dir, VendorList()});
    ASSERT_EQ(live.status, 0) << live.errors;
    EXPECT_EQ(live.output.find("No extended space") == std::string::npos, c.window) << live.output;
    const SimResult replayed = RunSim(
        {{"--machine", dir + "/LIVE.TXT", keys[0], keys[1]}, {"ALL", "EXT", "DUMP=AGAIN.TXT"}, dir, VendorList()});
    ASSERT_EQ(replayed.status, 0) << replayed.errors;
    std::string liveOutput = live.output;
    liveOutput.replace(liveOutput.find("LIVE.TXT"), 8, "AGAIN.TXT");
    EXPECT_EQ(replayed.output, liveOutput);
    EXPECT_EQ(ReadFile(dir + "/AGAIN.TXT"), ReadFile(dir + "/LIVE.TXT"));
  }
}

}  // namespace
}  // namespace ferro
