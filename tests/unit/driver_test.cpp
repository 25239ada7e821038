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

// A dump file name longer than the settings keep ends the run as a dump file
// that cannot be created, naming the limit, before anything is written: no
// screen clear, no banner, no file. One that fits runs as always.
TEST(Driver, ADumpNameLongerThanTheSettingsKeepEndsTheRunBeforeItBegins) {
  FakeMachine m(ConfigMechanism::One, {});
  m.system.arguments = {"DUMP=QEMU-PC-DUMP.TXT.BAK"};
  try {
    RunProgram(m.platform);
    FAIL() << "the run went on with a dump file name it cannot keep";
  } catch (const IoFailed& failed) {
    EXPECT_EQ(failed.error, IoError::DumpCreate);
  }
  EXPECT_TRUE(m.system.dumpNameTooLong);
  EXPECT_EQ(m.console.screen, "");
  EXPECT_EQ(m.console.clears, 0u);
  EXPECT_EQ(m.system.standardOutput, "");
  EXPECT_TRUE(m.system.created.empty());

  FakeMachine fits(ConfigMechanism::None, {});
  fits.system.arguments = {"NOSCREEN", "DUMP=QEMU-PC-DUMP.T"};
  EXPECT_EQ(RunProgram(fits.platform), 0);
  EXPECT_EQ(fits.console.screen, kBanner);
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
