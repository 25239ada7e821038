// How far CAPS reads each function, seen in the port trace of ferrolist-sim:
// a function the vendor list gives a MAX of its own is read through that
// limit only, every other one through FFh, whatever their order in the list
// and the table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::MakeTempDirectory;
using testing::RunSim;
using testing::SimResult;

// The highest offset each function was read at through mechanism 1, by
// "BB:DD.F": the address register's writes, each followed by its data read.
std::map<std::string, unsigned> LastOffsetRead(const std::string& trace) {
  std::map<std::string, unsigned> last;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 10, "W 32 0CF8 ") != 0) continue;
    const unsigned long address = std::stoul(line.substr(10), nullptr, 16);
    const std::string function =
        Hex((address >> 16) & 0xFF, 2) + ":" + Hex((address >> 11) & 0x1F, 2) + "." + Hex((address >> 8) & 7, 1);
    const unsigned offset = static_cast<unsigned>(address & 0xFC);
    if (last.count(function) == 0 || offset > last[function]) last[function] = offset;
  }
  return last;
}

// Two functions of one vendor: the lower device ID (0000h) unnamed, the
// higher (0001h) named with MAX=3Fh; each has a capability at C8h.
TEST(CapsReads, AListedMaxHoldsAndAnUnnamedFunctionBesideItIsReadWhole) {
  const std::string dir = MakeTempDirectory();
  const std::string machine = dir + "/two.lspci";
  WriteFile(machine,
            "00:03.0 SCSI controller, named, MAX=3Fh\n"
            "00: 00 10 01 00 07 00 10 00 02 00 00 01 00 00 00 00\n"
            "30: 00 00 00 00 c8 00 00 00 00 00 00 00 00 00 00 00\n"
            "c0: 00 00 00 00 00 00 00 00 01 00 02 00 00 00 00 00\n"
            "\n"
            "00:04.0 SCSI controller of the same vendor, unnamed\n"
            "00: 00 10 00 00 07 00 10 00 01 00 00 01 00 00 00 00\n"
            "30: 00 00 00 00 c8 00 00 00 00 00 00 00 00 00 00 00\n"
            "c0: 00 00 00 00 00 00 00 00 01 00 02 00 00 00 00 00\n");
  const std::string list = dir + "/list.pci";
  WriteFile(list,
            ";PCI (c) Vandriquelmost - two functions of one vendor\r\nLREV=04\r\nCSUM=0000h\r\n"
            "VENDOR=1000h W: Symbios Logic\r\n DEVICE=0001h W: 53C810\r\n  MAX=3Fh\r\n;\r\nEND\r\n");
  const std::string log = dir + "/ports.log";
  const SimResult r = RunSim({{"--machine", machine, "--port-log", log}, {"CAPS"}, dir, list});
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::map<std::string, unsigned> last = LastOffsetRead(ReadFile(log));
  ASSERT_EQ(last.count("00:03.0"), 1u);
  ASSERT_EQ(last.count("00:04.0"), 1u);
  EXPECT_EQ(last.at("00:03.0"), 0x3Cu);
  EXPECT_EQ(last.at("00:04.0"), 0xFCu);
  // The named one's list lies beyond its limit; the unnamed one's is shown.
  EXPECT_NE(r.output.find("Device=53C810,"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("  Capability list ends: pointer C8h at or beyond read limit 3Fh\r\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Device=0000h -- unknown device, Rev=01h\r\n  [C8h] 01h Power Management v2 D0\r\n"),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace ferro
