#include "pci/config_access.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::PortAccess;

sim::MachineFunctions OneFunction() {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = testing::MakeFunction(0x8086, 0x122D, 0x02);
  return f;
}

std::vector<PortAccess> Mechanism1Read(uint32_t address, uint32_t value) {
  return {{'C', 0, 0, 0}, {'W', 32, 0x0CF8, address}, {'R', 32, 0x0CFC, value}, {'S', 0, 0, 0}};
}

std::vector<PortAccess> Mechanism2Read(uint8_t key, uint8_t forward, uint16_t port, uint32_t value) {
  return {{'C', 0, 0, 0},         {'W', 8, 0x0CF8, key}, {'W', 8, 0x0CFA, forward},
          {'R', 32, port, value}, {'W', 8, 0x0CFA, 0},   {'W', 8, 0x0CF8, 0},
          {'S', 0, 0, 0}};
}

TEST(ReadConfigDword, Mechanism1PortSequences) {
  struct Case {
    uint8_t bus, device, function, offset;
    uint32_t address;
  } cases[] = {
      {0, 0, 0, 0x00, 0x80000000u},    {0, 1, 5, 0x0E, 0x80000D0Cu},   // two low bits of the offset cleared
      {1, 2, 3, 0x3C, 0x8001133Cu},    {0, 32, 0, 0x00, 0x80000000u},  // only five device bits: device 32 is device 0
      {255, 31, 7, 0xFF, 0x80FFFFFCu},
  };
  for (const Case& c : cases) {
    FakeMachine m(ConfigMechanism::One, OneFunction());
    Program program(m.platform);
    program.configMechanism = ConfigMechanism::One;
    const uint32_t value = ReadConfigDword(program, testing::Address(c.bus, c.device, c.function), c.offset);
    const uint32_t expected = c.address == 0x80000000u ? 0x122D8086u : 0xFFFFFFFFu;
    EXPECT_EQ(value, expected);
    EXPECT_EQ(m.ports.log, Mechanism1Read(c.address, expected)) << "device " << int(c.device);
    EXPECT_EQ(m.ports.pauses, 2u);
  }
}

TEST(ReadConfigDword, Mechanism2PortSequences) {
  struct Case {
    uint8_t bus, device, function, offset;
    uint8_t key;
    uint16_t port;
  } cases[] = {
      {0, 0, 0, 0x00, 0x80, 0xC000},
      {1, 2, 3, 0x00, 0x86, 0xC200},   // the function reaches the chipset through the key only
      {0, 16, 0, 0x00, 0x80, 0xC000},  // only four device bits: device 16 is device 0
      {5, 15, 7, 0xFE, 0x8E, 0xCFFC},
  };
  for (const Case& c : cases) {
    FakeMachine m(ConfigMechanism::Two, OneFunction());
    Program program(m.platform);
    program.configMechanism = ConfigMechanism::Two;
    const uint32_t value = ReadConfigDword(program, testing::Address(c.bus, c.device, c.function), c.offset);
    const uint32_t expected = c.port == 0xC000 && c.bus == 0 ? 0x122D8086u : 0xFFFFFFFFu;
    EXPECT_EQ(value, expected);
    EXPECT_EQ(m.ports.log, Mechanism2Read(c.key, c.bus, c.port, expected)) << "port " << c.port;
    EXPECT_EQ(m.ports.pauses, 3u);
  }
}

TEST(ReadConfigDword, OffsetsOfOneDwordReadTheSameDword) {
  FakeMachine m(ConfigMechanism::One, OneFunction());
  Program program(m.platform);
  program.configMechanism = ConfigMechanism::One;
  for (uint8_t offset = 8; offset <= 11; ++offset)
    EXPECT_EQ(ReadConfigDword(program, testing::Address(0, 0, 0), offset) & 0xFF, 0x02u);
}

TEST(ReadConfigDword, Mechanism2TraceOnlyForDevice0Offset0) {
  struct Case {
    int mechanism;
    bool debug;
    uint8_t device, offset;
    const char* trace;
  } cases[] = {
      {2, true, 0, 0, "DWRead(C000,DW) done, DW=122D8086\r\n"},
      {2, true, 0, 4, ""},
      {2, true, 1, 0, ""},
      {2, true, 16, 0, ""},  // reads device 0, but the argument is not 0
      {2, false, 0, 0, ""},
      {1, true, 0, 0, ""},  // mechanism 1 never traces
  };
  for (const Case& c : cases) {
    FakeMachine m(c.mechanism == 2 ? ConfigMechanism::Two : ConfigMechanism::One, OneFunction());
    Program program(m.platform);
    program.configMechanism = static_cast<ConfigMechanism>(c.mechanism);
    program.settings.debugTrace = c.debug;
    ReadConfigDword(program, testing::Address(0, c.device, 0), c.offset);
    EXPECT_EQ(m.console.screen, c.trace) << "mechanism " << c.mechanism << " device " << int(c.device);
  }
}

TEST(ReadConfigDword, Mechanism2TraceEnablesInterruptsBeforeItsSecondHalf) {
  FakeMachine m(ConfigMechanism::Two, OneFunction());
  Program program(m.platform);
  program.configMechanism = ConfigMechanism::Two;
  program.settings.debugTrace = true;
  ReadConfigDword(program, testing::Address(0, 0, 0), 0);
  ASSERT_FALSE(m.ports.log.empty());
  EXPECT_EQ(m.ports.log.back().kind, 'S');
}

}  // namespace
}  // namespace ferro
