// Detection, enumeration and the memory limits through ferrolist-sim.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_texts.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using testing::kBanner;
using testing::kNotAll;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;
using testing::SourcePath;

std::string Fixture(const char* name) { return SourcePath(std::string("tests/whole/fixtures/") + name); }

// A vendor list that names none of the fixtures' functions, so that every
// ReadLimit stays 0 and the capture reads one dword per function.
const std::string kNamesNothing = Fixture("report_unnamed.pci");

// The mechanism-1 trace line of a bus 0 with no device: the first 21
// characters of the first text, then device 31's tail.
std::string Mechanism1Trace(const int storedBefore[32]) {
  std::string t = "Testing CFG methode 1, start\r\nTestloop, ReadPCI(0,0,0,0), Devices= 0";
  for (int d = 1; d <= 31; ++d) {
    t += std::string(17, '\b') + (d < 10 ? " " : "") + std::to_string(d) +
         ",0), Devices=" + (storedBefore[d] < 10 ? " " : "") + std::to_string(storedBefore[d]);
  }
  return t + "\r\n";
}

std::string KeyTestFull() {
  std::string t = "Testing CFG methode 2, Start\r\nTestloop, I= 1";
  for (int i = 2; i <= 99; ++i) t += std::string("\b\b") + (i < 10 ? " " : "") + std::to_string(i);
  return t + "\r\n";
}

TEST(Detection, TracesByteExact) {
  const int none[32] = {};
  struct Case {
    const char* name;
    const char* mechanism;
    std::string machine;
    std::string output;
  } cases[] = {
      {"no mechanism", "none", Fixture("records.lspci"),
       kBanner + Mechanism1Trace(none) +
           "No true CFG methode 1\r\nTesting CFG methode 2, Start\r\nTestloop, I= 1\r\nNo CFG methode 2\r\n"},
      {"mechanism 2 without device 0", "2", Fixture("mech2_no_dev0.lspci"),
       kBanner + Mechanism1Trace(none) + "No true CFG methode 1\r\n" + KeyTestFull() +
           " done, ReadPCI(0,0,0,0)DWRead(C000,DW) done, DW=FFFFFFFF\r\nNo true CFG methode 2 found\r\n"},
      // The mechanism-1 address register reads back 00h at 0CF8h, so the key
      // test passes and the trial read finds nothing.
      {"mechanism 1 with nothing on bus 0", "1", Fixture("off_bus0.lspci"),
       kBanner + Mechanism1Trace(none) + "No true CFG methode 1\r\n" + KeyTestFull() +
           " done, ReadPCI(0,0,0,0)DWRead(C000,DW) done, DW=FFFFFFFF\r\nNo true CFG methode 2 found\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimResult r =
        RunSim({{"--mechanism", c.mechanism, "--machine", c.machine, "--keys", "\n"}, {"DEBUG", "NOSCREEN"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "Port[0CFB]=" + std::string(c.mechanism[0] == '1' ? "00" : "FF") + "\r\n" + c.output);
  }
}

TEST(Detection, Mechanism2FoundGoesOnToTheSearchLine) {
  const SimResult r =
      RunSim({{"--mechanism", "2", "--machine", Fixture("records.lspci"), "--keys", "\n"}, {"DEBUG", "NOSCREEN"}});
  EXPECT_EQ(r.status, 0);
  const int none[32] = {};
  const std::string expected = "Port[0CFB]=FF\r\n" + kBanner + Mechanism1Trace(none) + "No true CFG methode 1\r\n" +
                               KeyTestFull() +
                               " done, ReadPCI(0,0,0,0)DWRead(C000,DW) done, DW=12378086\r\n"
                               "It is realy CFG methode 2\r\n";
  ASSERT_GE(r.output.size(), expected.size());
  EXPECT_EQ(r.output.substr(0, expected.size()), expected);
}

TEST(Detection, Mechanism1TraceCountsFunctionsStoredBeforeEachDevice) {
  int before[32] = {};
  for (int d = 0; d < 32; ++d) before[d] = (d > 0) + (d > 3) + (d > 17);
  const SimResult r = RunSim({{"--machine", Fixture("single_bus0.lspci"), "--keys", "\n"}, {"DEBUG", "NOSCREEN"}});
  const std::string expected =
      "Port[0CFB]=00\r\n" + kBanner + Mechanism1Trace(before) + "It is realy CFG methode 1\r\n";
  ASSERT_GE(r.output.size(), expected.size());
  EXPECT_EQ(r.output.substr(0, expected.size()), expected);
}

TEST(Detection, SilentWithoutDebug) {
  const SimResult r = RunSim({{"--machine", Fixture("records.lspci")}, {"NOSCREEN"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kBanner);
}

TEST(Enumeration, ConfigurationReadCounts) {
  // Three single-function devices on bus 0, ReadLimit 0 each (no list names
  // them): detection 32, walk 466 (mechanism 1) or 1 + 226 (mechanism 2),
  // two per function, one capture dword per function.
  struct Case {
    const char* mechanism;
    const char* machine;
    unsigned functions;
    unsigned reads;
  } cases[] = {
      {"1", "single_bus0.lspci", 3, 32 + 466 + 2 * 3 + 3},
      {"2", "single_bus0.lspci", 2, 32 + 1 + 226 + 2 * 2 + 2},  // device 17 is beyond mechanism 2's range
      {"1", "records.lspci", 5, 32 + 466 + 2 * 5 + 3 + 5},      // functions 1, 2 and the absent 3 probed
      {"2", "records.lspci", 5, 32 + 1 + 226 + 2 * 5 + 3 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.machine) + " mechanism " + c.mechanism);
    SimRun run{{"--mechanism", c.mechanism, "--machine", Fixture(c.machine)}, {"NOSCREEN"}};
    run.vendorList = kNamesNothing;
    const SimResult r = RunSim(run);
    EXPECT_EQ(r.status, 0);
    const std::string reads = "config_reads=" + std::to_string(c.reads) + " ";
    EXPECT_EQ(r.stats.substr(0, reads.size()), reads) << r.stats;
    EXPECT_NE(r.stats.find(" records=" + std::to_string(c.functions + 1) + " "), std::string::npos) << r.stats;
  }
}

TEST(Memory, EveryRecordLimitOnOneMachine) {
  // records.lspci: 00:00.0, 00:05.0 and 01:02.0-2 (five functions). Detection
  // needs slots 0-2, enumeration slots 3-5.
  struct Case {
    int records;
    std::string output;  // after the banner
    unsigned reads;
  } cases[] = {
      {0, "\r\nFEHLER, nicht genug Speicherplatz vorhanden\r\nProgramm wird beeindet\r\n", 0},
      {1, kNotAll + kNotAll, 1 + 3 + 1},
      {2, kNotAll + kNotAll, 6 + (3 + 4 + 3) + 2},
      {3, kNotAll, 32 + (32 + 2 * 2) + (1 + 3) + 3},
      {4, kNotAll, 32 + (32 + 2 * 2) + (1 + 3 + 3) + 4},
      {5, kNotAll, 32 + (32 + 2 * 2) + (1 + 3 + 3 + 3) + 5},
      {6, "", 32 + 466 + 2 * 5 + 3 + 5},
      {7, "", 32 + 466 + 2 * 5 + 3 + 5},
  };
  for (const Case& c : cases) {
    for (const char* noScreen : {"NOSCREEN", ""}) {
      SCOPED_TRACE("records " + std::to_string(c.records) + " " + noScreen);
      SimRun run{{"--records", std::to_string(c.records), "--machine", Fixture("records.lspci")}, {noScreen}};
      run.vendorList = kNamesNothing;
      const SimResult r = RunSim(run);
      EXPECT_EQ(r.status, 0);
      const unsigned made = c.records < 6 ? c.records : 6;
      EXPECT_NE(r.stats.find(" records=" + std::to_string(made) + " exit=0"), std::string::npos) << r.stats;
      const std::string reads = "config_reads=" + std::to_string(c.reads) + " ";
      EXPECT_EQ(r.stats.substr(0, reads.size()), reads) << r.stats;
      if (noScreen[0] != '\0') {
        EXPECT_EQ(r.output, kBanner + c.output);
      } else if (c.records == 0) {
        EXPECT_EQ(r.output, kBanner + "\r\n" + c.output);
      } else if (!c.output.empty()) {
        // The enumeration's message continues the open search line.
        const std::string line = "Searching PCI-Devices (CFG_Type 1)" + kNotAll;
        EXPECT_NE(r.output.find(line), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace ferro
