#include "pci/detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::MakeFunction;
using testing::ProgramEnded;

TEST(FunctionPresent, PresenceRule) {
  struct Case {
    uint32_t dword;
    bool present;
  } cases[] = {
      {0x00000000u, false}, {0xFFFFFFFFu, false}, {0x0000FFFFu, false},
      {0xFFFF0000u, false}, {0x0000107Du, true},  // Device ID 0000h, Vendor ID 107Dh
      {0x0140FFFFu, true},                        // Vendor ID FFFFh, Device ID 0140h
      {0x122D8086u, true},  {0x00010000u, true},  {0xFFFE0000u, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FunctionPresent(c.dword), c.present) << std::hex << c.dword;
}

sim::MachineFunctions Bus0Devices(std::initializer_list<uint8_t> devices) {
  sim::MachineFunctions f;
  for (uint8_t d : devices) f[{0, d, 0}] = MakeFunction(0x1000, d);
  return f;
}

TEST(DetectMechanism, Mechanism1StoresBus0AndNeverTouchesMechanism2) {
  FakeMachine m(ConfigMechanism::One, Bus0Devices({0, 7}));
  Program program(m.platform);
  EXPECT_TRUE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::One);
  EXPECT_EQ(program.table.foundCount, 2);
  EXPECT_EQ(program.table.lastSlot, 2);
  EXPECT_EQ(program.table.slots[0]->address, testing::Address(0, 0, 0));
  EXPECT_EQ(program.table.slots[1]->address, testing::Address(0, 7, 0));
  EXPECT_EQ(program.table.slots[1]->DeviceId(), 7);
  EXPECT_EQ(program.table.slots[2]->present, 0);  // the spare slot
  for (const auto& access : m.ports.log) EXPECT_FALSE(access.width == 8) << "mechanism 2 probed";
  EXPECT_EQ(m.ports.configReads, 32u);
  EXPECT_EQ(m.console.screen, "");  // without the trace detection is silent
}

TEST(DetectMechanism, Mechanism1TraceLine) {
  FakeMachine m(ConfigMechanism::One, Bus0Devices({0, 7}));
  Program program(m.platform);
  program.settings.debugTrace = true;
  DetectMechanism(program);
  std::string expected = "Testing CFG methode 1, start\r\nTestloop, ReadPCI(0,0,0,0), Devices= 0";
  for (int d = 1; d <= 31; ++d) {
    const int before = d <= 7 ? 1 : 2;  // functions stored before device d is read
    expected += std::string(17, '\b');
    if (d < 10) expected += ' ';
    expected += std::to_string(d);
    expected += ",0), Devices= ";
    expected += std::to_string(before);
  }
  expected += "\r\nIt is realy CFG methode 1\r\n";
  EXPECT_EQ(m.console.screen, expected);
}

TEST(DetectMechanism, NoBusTraceEndsAfterFirstKeyRead) {
  FakeMachine m(ConfigMechanism::None, {});
  Program program(m.platform);
  program.settings.debugTrace = true;
  EXPECT_FALSE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::None);
  const std::string screen = m.console.screen;
  const std::string tail =
      "No true CFG methode 1\r\nTesting CFG methode 2, Start\r\nTestloop, I= 1\r\nNo CFG methode 2\r\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  // The finished mechanism-1 line: 21 characters of the first text, then device 31.
  EXPECT_NE(screen.find(std::string(17, '\b') + "31,0), Devices= 0\r\n"), std::string::npos);
  unsigned keyReads = 0;
  for (const auto& a : m.ports.log) keyReads += a.kind == 'R' && a.width == 8 && a.port == 0x0CF8;
  EXPECT_EQ(keyReads, 2u);  // the first value and one compared read
}

TEST(DetectMechanism, Mechanism2FoundAndTraced) {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = MakeFunction(0x8086, 0x0484);
  FakeMachine m(ConfigMechanism::Two, f);
  Program program(m.platform);
  program.settings.debugTrace = true;
  EXPECT_TRUE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::Two);
  EXPECT_EQ(program.table.foundCount, 1);
  std::string counter = "Testloop, I= 1";
  for (int i = 2; i <= 99; ++i) counter += std::string("\b\b") + (i < 10 ? " " : "") + std::to_string(i);
  const std::string tail =
      "No true CFG methode 1\r\nTesting CFG methode 2, Start\r\n" + counter +
      "\r\n done, ReadPCI(0,0,0,0)DWRead(C000,DW) done, DW=04848086\r\nIt is realy CFG methode 2\r\n";
  const std::string screen = m.console.screen;
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  unsigned keyReads = 0;
  for (const auto& a : m.ports.log) keyReads += a.kind == 'R' && a.width == 8 && a.port == 0x0CF8;
  EXPECT_EQ(keyReads, 101u);
}

// The machine's ports, except that 8-bit reads of the key register give the
// scripted values in turn, the last one from then on: a chipset whose key
// read-back is not steady.
class ScriptedKeyPorts : public PortIo {
 public:
  ScriptedKeyPorts(testing::FakePorts& ports, std::vector<uint8_t> keys) : ports_(ports), keys_(std::move(keys)) {}
  uint8_t In8(uint16_t port) override {
    if (port != 0x0CF8) return ports_.In8(port);
    ++keyReads;
    const uint8_t value = keys_[next_];
    if (next_ + 1 < keys_.size()) ++next_;
    return value;
  }
  uint32_t In32(uint16_t port) override { return ports_.In32(port); }
  void Out8(uint16_t port, uint8_t value) override { ports_.Out8(port, value); }
  void Out32(uint16_t port, uint32_t value) override { ports_.Out32(port, value); }
  void DisableInterrupts() override { ports_.DisableInterrupts(); }
  void EnableInterrupts() override { ports_.EnableInterrupts(); }
  void Pause() override { ports_.Pause(); }
  unsigned keyReads = 0;

 private:
  testing::FakePorts& ports_;
  std::vector<uint8_t> keys_;
  size_t next_ = 0;
};

TEST(DetectMechanism, KeyRegisterMustReadBackTheSameValue) {
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;
    bool mechanism2;
    unsigned keyReads;
  } cases[] = {
      {"steady 00h", {0x00}, true, 101},
      {"steady 10h", {0x10}, true, 101},
      {"00h, then 10h: low bits clear but changed", {0x00, 0x10}, false, 2},
      {"20h, changing to 30h at the last read", {0x20, 0x20, 0x20, 0x30}, false, 4},
      {"low bits set", {0x00, 0x04}, false, 2},
  };
  for (const Case& c : cases) {
    sim::MachineFunctions f;
    f[{0, 0, 0}] = MakeFunction(0x8086, 0x0484);
    FakeMachine m(ConfigMechanism::Two, f);
    ScriptedKeyPorts ports(m.ports, c.keys);
    Platform platform{ports, m.console, m.heap, m.system};
    Program program(platform);
    EXPECT_EQ(DetectMechanism(program), c.mechanism2) << c.what;
    EXPECT_EQ(program.configMechanism, c.mechanism2 ? ConfigMechanism::Two : ConfigMechanism::None) << c.what;
    EXPECT_EQ(ports.keyReads, c.keyReads) << c.what;
  }
}

TEST(DetectMechanism, Mechanism2WithoutDevice0IsNoMechanism) {
  sim::MachineFunctions f;
  f[{0, 3, 0}] = MakeFunction(0x8086, 0x0484);
  FakeMachine m(ConfigMechanism::Two, f);
  Program program(m.platform);
  program.settings.debugTrace = true;
  EXPECT_FALSE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::None);
  const std::string tail = "DW=FFFFFFFF\r\nNo true CFG methode 2 found\r\n";
  EXPECT_EQ(m.console.screen.substr(m.console.screen.size() - tail.size()), tail);
}

TEST(DetectMechanism, NoFirstRecordEndsTheProgram) {
  for (bool noScreen : {false, true}) {
    FakeMachine m(ConfigMechanism::One, Bus0Devices({0}));
    m.heap.recordLimit = 0;
    Program program(m.platform);
    program.settings.noScreen = noScreen;
    try {
      DetectMechanism(program);
      FAIL() << "detection returned";
    } catch (const ProgramEnded& end) {
      EXPECT_EQ(end.status, 0);
    }
    EXPECT_EQ(m.console.screen, "\r\nFEHLER, nicht genug Speicherplatz vorhanden\r\nProgramm wird beeindet\r\n");
    EXPECT_EQ(m.ports.log.size(), 0u);
  }
}

TEST(DetectMechanism, SpareSlotFailureStopsMechanism1Test) {
  FakeMachine m(ConfigMechanism::One, Bus0Devices({0, 3, 9}));
  m.heap.recordLimit = 2;  // slot 0 and the spare after the first function
  Program program(m.platform);
  EXPECT_TRUE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::One);
  EXPECT_EQ(program.table.foundCount, 2);
  EXPECT_EQ(program.table.lastSlot, 1);
  EXPECT_EQ(m.ports.configReads, 4u);  // devices 0 to 3; none after the failure
  EXPECT_EQ(m.console.screen, "Nicht genug Speicher, um alle Devices auszuwerten!\r\n");
}

TEST(DetectMechanism, SpareSlotFailureUnderMechanism2GoesOn) {
  sim::MachineFunctions f;
  f[{0, 0, 0}] = MakeFunction(0x8086, 0x0484);
  FakeMachine m(ConfigMechanism::Two, f);
  m.heap.recordLimit = 1;
  Program program(m.platform);
  EXPECT_TRUE(DetectMechanism(program));
  EXPECT_EQ(program.configMechanism, ConfigMechanism::Two);
  EXPECT_EQ(program.table.lastSlot, 0);
  EXPECT_EQ(m.console.screen, "Nicht genug Speicher, um alle Devices auszuwerten!\r\n");
}

}  // namespace
}  // namespace ferro
