#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_platform.h"
#include "tests/support/program_texts.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::IoFailed;
using testing::kBanner;

TEST(Driver, RedirectedOutputGoesToStandardOutputAndTheScreenIsStillCleared) {
  FakeMachine m(ConfigMechanism::None, {});
  m.system.stdoutIsConsole = false;
  EXPECT_EQ(RunProgram(m.platform), 0);
  EXPECT_EQ(m.system.standardOutput, kBanner + "\r\n");
  EXPECT_EQ(m.console.screen, "");
  EXPECT_EQ(m.console.clears, 1u);
}

TEST(Driver, NoScreenNeitherClearsNorLeavesTheEmptyLine) {
  FakeMachine m(ConfigMechanism::None, {});
  m.system.arguments = {"noscreen"};
  EXPECT_EQ(RunProgram(m.platform), 0);
  EXPECT_EQ(m.console.screen, kBanner);
  EXPECT_EQ(m.console.clears, 0u);
}

TEST(Driver, DebugReportComesBeforeTheScreenClear) {
  FakeMachine m(ConfigMechanism::None, {});
  m.system.arguments = {"DEBUG"};
  m.console.Type("\r");
  RunProgram(m.platform);
  EXPECT_EQ(m.console.screen.rfind("Port[0CFB]=FF\r\n" + kBanner + "\r\nTesting CFG methode 1", 0), 0u);
  EXPECT_EQ(m.console.linesRead, 1u);
}

TEST(Driver, FailedKeyboardLineEndsWithItsIoError) {
  FakeMachine m(ConfigMechanism::None, {});
  m.system.arguments = {"DEBUG"};
  m.console.failReadLine = true;
  try {
    RunProgram(m.platform);
    FAIL() << "the run went on after a failed keyboard read";
  } catch (const IoFailed& failed) {
    EXPECT_EQ(failed.error, IoError::KeyboardRead);
  }
  EXPECT_EQ(m.console.screen, "Port[0CFB]=FF\r\n");
}

TEST(Driver, FailedScreenWriteEndsWithItsIoError) {
  FakeMachine m(ConfigMechanism::None, {});
  m.console.failWrites = true;
  try {
    RunProgram(m.platform);
    FAIL() << "the run went on after a failed write";
  } catch (const IoFailed& failed) {
    EXPECT_EQ(failed.error, IoError::OutputWrite);
  }
}

}  // namespace
}  // namespace ferro
