// EXT on a window whose reads fail: the whole program on a made-up PC whose
// extended-read service opens and then refuses every read. The first
// failure ends the extended reads for the rest of the run, and the listing
// says so once.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::MakeFunction;

constexpr char kReason[] = "the made-up window refused a read";

// Opens, covers every bus and fails every read, counting them.
class RefusingWindow final : public ExtendedConfig {
 public:
  bool Open() override { return true; }
  const char* Reason() override { return kReason; }
  bool Covers(uint8_t) override { return true; }
  bool ReadDword(uint8_t, uint8_t, uint8_t, uint16_t, uint32_t& value) override {
    ++reads;
    value = 0xFFFFFFFFu;
    return false;
  }
  unsigned reads = 0;
};

// A PCI Express endpoint: capability list at 40h with the PCI Express
// capability alone.
sim::ConfigBytes ExpressEndpoint(uint16_t device) {
  sim::ConfigBytes b = MakeFunction(0x8086, device, 0, 0x00, 0x02, 0x00);
  b[0x06] = 0x10;  // status: capability list
  b[0x34] = 0x40;
  b[0x40] = 0x10;  // PCI Express, last in the list
  b[0x42] = 0x02;  // version 2, endpoint
  return b;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ExtendedWindowFault, AWindowThatFailsItsFirstReadIsNotTriedAgainAndSaysSoOnce) {
  FakeMachine m(ConfigMechanism::One, {{{0, 0, 0}, ExpressEndpoint(0x10D3)},
                                       {{0, 1, 0}, ExpressEndpoint(0x10D3)},
                                       {{0, 2, 0}, ExpressEndpoint(0x10D3)}});
  RefusingWindow window;
  m.platform.extended = &window;
  m.system.stdoutIsConsole = false;
  m.system.files["Vendor.PCI"] =
      ";PCI (c) Vandriquelmost test list\r\nLREV=04\r\nCSUM=0000h\r\nVENDOR=8086h W: Intel\r\n DEVICE=10D3h W: NIC\r\n";
  m.system.arguments = {"EXT", "DUMP="};
  m.console.Type("ab");  // the listing with CAPS's link checks fills a page
  try {
    EXPECT_EQ(RunProgram(m.platform), 0);
  } catch (const testing::ProgramEnded& ended) {
    FAIL() << "ended with " << ended.status << ": " << m.system.standardOutput;
  } catch (const testing::KeysExhausted&) {
    FAIL() << "waited for a key: " << m.system.standardOutput;
  }
  // The first function's read at 100h fails; no later function, and not
  // the dump, reads again.
  EXPECT_EQ(window.reads, 1u);
  const std::string line = std::string("Extended space ends: ") + kReason + "\r\n";
  EXPECT_EQ(Occurrences(m.system.standardOutput, line), 1u) << m.system.standardOutput;
  // Each function is still listed and dumped.
  EXPECT_EQ(Occurrences(m.system.standardOutput, "PCI Express v2 Endpoint"), 3u);
}

}  // namespace
}  // namespace ferro
