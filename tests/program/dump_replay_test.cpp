// A dump the program wrote replays: the largest it can write, the table's
// 4096 functions each with extended space (ALL EXT, about 168 MB), read back
// as a machine file gives the same listing and the same dump again; a table
// that holds the whole machine says nothing of its limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/robustness.h"
#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using namespace robustness;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;

// One row of lspci -xxxx text: the offset and 16 bytes.
void AppendRow(std::string& text, unsigned offset, const uint8_t* bytes) {
  char row[64];
  int n = std::snprintf(row, sizeof row, offset < 0x100 ? "%02x:" : "%03x:", offset);
  for (int i = 0; i < 16; ++i) n += std::snprintf(row + n, sizeof row - static_cast<size_t>(n), " %02x", bytes[i]);
  text.append(row, static_cast<size_t>(n));
  text += '\n';
}

// Buses 0-15, every device and function: 4096 PCI Express endpoints, each
// with a serial number at 100h that names it.
std::string ExtendedMachine() {
  std::string text;
  text.reserve(56u << 20);
  for (unsigned bus = 0; bus < 16; ++bus) {
    for (unsigned device = 0; device < 32; ++device) {
      for (unsigned function = 0; function < 8; ++function) {
        uint8_t space[4096] = {};
        const unsigned id = 0x1000 + (device * 8 + function);
        const uint8_t header[] = {
            0x86, 0x80, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x06, 0x00, 0x10, 0x00, 0x01, 0x00,
            0x00, 0x02};
        std::copy(std::begin(header), std::end(header), space);
        space[0x0E] = function == 0 ? 0x80 : 0x00;  // multi-function
        space[0x34] = 0x40;
        const uint8_t express[] = {0x10, 0x00, 0x02, 0x00};  // v2 endpoint
        std::copy(std::begin(express), std::end(express), space + 0x40);
        const uint8_t serial[] = {0x03,
                                  0x00,
                                  0x01,
                                  0x00,
                                  static_cast<uint8_t>(function),
                                  static_cast<uint8_t>(device),
                                  static_cast<uint8_t>(bus),
                                  0x00,
                                  0x11,
                                  0x22,
                                  0x33,
                                  0x44};
        std::copy(std::begin(serial), std::end(serial), space + 0x100);
        char name[32];
        std::snprintf(name, sizeof name, "%02x:%02x.%x", bus, device, function);
        text += std::string(name) + " Ethernet controller: an endpoint\n";
        for (unsigned offset = 0; offset < 4096; offset += 16) AppendRow(text, offset, space + offset);
        text += '\n';
      }
    }
  }
  return text;
}

TEST(DumpReplay, TheLargestDumpReplaysWithTheSameListingAndDump) {
  const WorkDirectory live, replay;
  WriteFile(live.File("machine.lspci"), ExtendedMachine());
  const auto run = [](const WorkDirectory& work, const std::string& machine) {
    SimRun r;
    r.workDirectory = work.path;
    r.program = FERRO_SIM_PLAIN_PATH;  // 170 MB of text: the sanitizers' build takes several times as long
    r.limitSeconds = 100;
    r.simulatorOptions = {"--machine", machine, "--keys", std::string(100000, ' ')};  // the pager takes two a page
    r.programArguments = {"ALL", "EXT", "DUMP=" + kDumpName};
    return RunSim(r);
  };
  const SimResult first = run(live, live.File("machine.lspci"));
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string dump = ReadFile(live.File(kDumpName));
  EXPECT_GT(dump.size(), 150u << 20);
  EXPECT_NE(first.output.find("[100h] 0003h Device Serial Number v1 44-33-22-11-00-0f-1f-07"), std::string::npos);
  // The table holds all 4096: nothing was left out, and nothing is said.
  EXPECT_EQ(first.output.find("Nicht genug Speicher"), std::string::npos);
  EXPECT_EQ(first.output.find("functions stored"), std::string::npos);
  const SimResult again = run(replay, live.File(kDumpName));
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  EXPECT_TRUE(again.output == first.output) << "the replay's listing differs";
  EXPECT_TRUE(ReadFile(replay.File(kDumpName)) == dump) << "the replay's dump differs";
}

}  // namespace
}  // namespace ferro
