// Where the Linux build and the simulated PC may act on a Ctrl-Break among
// their port accesses: never inside a configuration access.
#include "platform/host/config_access_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ferro::host {
namespace {

struct Step {
  char kind;  // 'C' interrupts masked, 'S' enabled, 'W' an 8-bit write
  uint16_t port;
  uint8_t value;
  bool inside;  // inside an access after the step
};

TEST(ConfigAccessGate, InsideFromTheMaskingToTheEnablingAndWhileTheWindowIsOpen) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a mechanism-1 read", {{'C', 0, 0, true}, {'S', 0, 0, false}}},
      {"a mechanism-2 read",
       {{'C', 0, 0, true},
        {'W', 0x0CF8, 0x86, true},
        {'W', 0x0CFA, 0x01, true},
        {'W', 0x0CFA, 0x00, true},
        {'W', 0x0CF8, 0x00, true},
        {'S', 0, 0, false}}},
      // Interrupts enabled again with the window still open: still inside
      // until the key is closed.
      {"a window closed after the enabling",
       {{'C', 0, 0, true}, {'W', 0x0CF8, 0x80, true}, {'S', 0, 0, true}, {'W', 0x0CF8, 0x00, false}}},
      {"a forward write alone opens no window", {{'W', 0x0CFA, 0x05, false}}},
      {"a write to another port", {{'W', 0x0CFB, 0x80, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigAccessGate gate;
    EXPECT_FALSE(gate.Inside());
    for (const Step& step : c.steps) {
      if (step.kind == 'C' || step.kind == 'S') gate.InterruptsMasked(step.kind == 'C');
      if (step.kind == 'W') gate.Wrote8(step.port, step.value);
      EXPECT_EQ(gate.Inside(), step.inside) << step.kind << " " << std::hex << step.port;
    }
  }
}

}  // namespace
}  // namespace ferro::host
