#include "run/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

struct SettingsCase {
  const char* name;
  std::vector<std::string> arguments;
  bool detail, noScreen, dump, debug;
  std::string dumpName;
};

Settings Parse(const std::vector<std::string>& arguments) {
  testing::FakeSystem system;
  system.arguments = arguments;
  Settings settings;
  ParseCommandLine(settings, system);
  return settings;
}

void ExpectSettings(const SettingsCase& c) {
  SCOPED_TRACE(c.name);
  const Settings s = Parse(c.arguments);
  EXPECT_EQ(s.detailMode, c.detail);
  EXPECT_EQ(s.noScreen, c.noScreen);
  EXPECT_EQ(s.dumpToFile, c.dump);
  EXPECT_EQ(s.debugTrace, c.debug);
  EXPECT_EQ(std::string(s.dumpFileName.Data(), s.dumpFileName.Length()), c.dumpName);
}

TEST(Settings, KeywordTable) {
  const SettingsCase cases[] = {
      {"no arguments", {}, false, false, false, false, ""},
      {"every keyword", {"DETAIL", "NOSCREEN", "DEBUG", "DUMP=PCI.TXT"}, true, true, true, true, "PCI.TXT"},
      {"any mix of case", {"detail", "NoScreen", "deBUG", "dump=x"}, true, true, true, true, "X"},
      {"V alone", {"v"}, true, false, false, false, ""},
      {"V and DETAIL together", {"V", "DETAIL"}, true, false, false, false, ""},
      {"leading slash", {"/DETAIL"}, false, false, false, false, ""},
      {"leading minus", {"-debug"}, false, false, false, false, ""},
      {"trailing letter", {"NOSCREENS"}, false, false, false, false, ""},
      {"trailing digit", {"DEBUG1"}, false, false, false, false, ""},
      {"V with more", {"VV"}, false, false, false, false, ""},
      {"DUMP without equals", {"DUMP"}, false, false, false, false, ""},
      {"DUMP= alone", {"DUMP="}, false, false, true, false, ""},
      {"lower-case name stored upper-case", {"dump=pci.txt"}, false, false, true, false, "PCI.TXT"},
      {"name cut to 15", {"DUMP=C:\\DIAG\\PCIDUMP.TXT"}, false, false, true, false, "C:\\DIAG\\PCIDUMP"},
      {"second DUMP= wins", {"DUMP=FIRST.TXT", "DUMP=SECOND.TXT"}, false, false, true, false, "SECOND.TXT"},
      {"later empty DUMP= empties the name", {"DUMP=A.TXT", "DUMP="}, false, false, true, false, ""},
      {"national letters stay",
       {"dump=\x81"
        "ber"},
       false,
       false,
       true,
       false,
       "\x81"
       "BER"},
      {"unknown words pass", {"HELLO", "/?", "DETAIL"}, true, false, false, false, ""},
  };
  for (const SettingsCase& c : cases) ExpectSettings(c);
}

// A name after DUMP= longer than the 15 characters the settings keep is
// marked, so that the run can refuse it; the last DUMP= decides, and a name
// that fits, up to exactly 15, is kept as it is and not marked.
TEST(Settings, ADumpNameLongerThanTheSettingsKeepIsMarked) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    bool tooLong;
  } cases[] = {
      {"15 characters", {"DUMP=ABCDEFGHIJK.TXT"}, false},
      {"16 characters", {"DUMP=ABCDEFGHIJKL.TXT"}, true},
      {"a long path", {"DUMP=C:\\TEMP\\DUMPS\\PCI.TXT"}, true},
      {"a long name, then one that fits", {"DUMP=QEMU-PC-DUMP.TXT.BAK", "DUMP=PCI.TXT"}, false},
      {"one that fits, then a long name", {"DUMP=PCI.TXT", "DUMP=QEMU-PC-DUMP.TXT.BAK"}, true},
      {"DUMP= alone", {"DUMP="}, false},
      {"no DUMP=", {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Settings s = Parse(c.arguments);
    EXPECT_EQ(s.dumpFileNameTooLong, c.tooLong);
  }
  const Settings fits = Parse({"DUMP=ABCDEFGHIJK.TXT"});
  EXPECT_EQ(std::string(fits.dumpFileName.Data()), "ABCDEFGHIJK.TXT");
}

TEST(Settings, ApplyArgumentUpperCasesInPlace) {
  Settings settings;
  Text argument("dump=\x84x");  // 84h (a national letter) is left alone
  ApplyArgument(settings, argument);
  EXPECT_TRUE(argument.Equals("DUMP=\x84X"));
}

// The ends of the lower-case range, the characters just outside it, and
// keywords that stop one letter short.
TEST(Settings, LetterRangeEdgesAndShortKeywords) {
  const SettingsCase cases[] = {
      {"a, z and the characters beside them", {"dump=az`{"}, false, false, true, false, "AZ`{"},
      {"upper-case ends and their neighbours", {"DUMP=@AZ["}, false, false, true, false, "@AZ["},
      {"NOSCREEN short of a letter", {"NOSCREE"}, false, false, false, false, ""},
      {"DETAIL short of a letter", {"DETAI"}, false, false, false, false, ""},
      {"DEBUG short of a letter", {"debu"}, false, false, false, false, ""},
      {"DUMP short of its equals sign", {"DUM=X"}, false, false, false, false, ""},
  };
  for (const SettingsCase& c : cases) ExpectSettings(c);
}

}  // namespace
}  // namespace ferro

namespace ferro {
namespace {

// A whole-argument keyword that sets one switch: each case's arguments and
// whether the switch ends up set. The parse starts from false whatever the
// switch held before.
struct KeywordCase {
  const char* name;
  std::vector<std::string> arguments;
  bool set;
};

void ExpectKeyword(bool Settings::*field, std::initializer_list<KeywordCase> cases) {
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSystem system;
    system.arguments = c.arguments;
    Settings settings;
    settings.*field = true;
    ParseCommandLine(settings, system);
    EXPECT_EQ(settings.*field, c.set);
  }
}

// ALL, the keyword of the full walk: matched like the other whole-argument
// keywords, and independent of them.
TEST(SettingsFullWalk, AllKeyword) {
  ExpectKeyword(&Settings::fullWalk,
                {
                    {"no arguments", {}, false},
                    {"capitals", {"ALL"}, true},
                    {"lower case", {"all"}, true},
                    {"mixed case", {"aLl"}, true},
                    {"repeated", {"ALL", "all"}, true},
                    {"among the other keywords", {"DETAIL", "all", "DUMP=X"}, true},
                    {"trailing letter", {"ALLE"}, false},
                    {"leading slash", {"/ALL"}, false},
                    {"leading minus", {"-all"}, false},
                    {"two letters", {"AL"}, false},
                    {"as a dump file name", {"DUMP=ALL"}, false},
                    {"the other keywords alone", {"DETAIL", "V", "NOSCREEN", "DEBUG", "DUMP=A"}, false},
                });
}

// TREE, the keyword of the bus tree: a whole argument in any mix of case.
TEST(SettingsBusTree, TreeKeyword) {
  ExpectKeyword(&Settings::busTree,
                {
                    {"no arguments", {}, false},
                    {"capitals", {"TREE"}, true},
                    {"mixed case", {"tReE"}, true},
                    {"with every other keyword", {"ALL", "DETAIL", "NOSCREEN", "DEBUG", "tree", "DUMP=X"}, true},
                    {"trailing letter", {"TREES"}, false},
                    {"three letters", {"TRE"}, false},
                    {"as a dump file name", {"DUMP=TREE"}, false},
                    {"the other keywords alone", {"ALL", "DETAIL", "V", "NOSCREEN", "DEBUG", "DUMP=A"}, false},
                });
}

// CAPS, the capability decode: a whole-argument keyword like the others,
// independent of them.
TEST(SettingsCapabilities, CapsKeyword) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool capabilities, fullWalk, detail;
  } cases[] = {
      {"no arguments", {}, false, false, false},
      {"capitals", {"CAPS"}, true, false, false},
      {"any mix of case", {"cApS"}, true, false, false},
      {"with ALL and DETAIL", {"all", "caps", "v"}, true, true, true},
      {"trailing letter", {"CAPSS"}, false, false, false},
      {"one letter short", {"CAP"}, false, false, false},
      {"leading slash", {"/CAPS"}, false, false, false},
      {"as a dump file name", {"DUMP=CAPS"}, false, false, false},
      {"the other keywords alone", {"DETAIL", "NOSCREEN", "DEBUG", "ALL", "DUMP=A"}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSystem system;
    system.arguments = c.arguments;
    Settings settings;
    settings.capabilities = true;  // the parse starts from false whatever came before
    ParseCommandLine(settings, system);
    EXPECT_EQ(settings.capabilities, c.capabilities);
    EXPECT_EQ(settings.fullWalk, c.fullWalk);
    EXPECT_EQ(settings.detailMode, c.detail);
  }
}

// EXT, the extended configuration space: a whole-argument keyword that
// implies CAPS and nothing else.
TEST(SettingsExtended, ExtKeyword) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool extended, capabilities;
  } cases[] = {
      {"no arguments", {}, false, false},
      {"capitals", {"EXT"}, true, true},
      {"any mix of case", {"eXt"}, true, true},
      {"with CAPS", {"CAPS", "EXT"}, true, true},
      {"CAPS alone", {"CAPS"}, false, true},
      {"trailing letter", {"EXTS"}, false, false},
      {"one letter short", {"EX"}, false, false},
      {"as a dump file name", {"DUMP=EXT"}, false, false},
      {"the other keywords alone", {"DETAIL", "NOSCREEN", "DEBUG", "ALL", "TREE", "DUMP=A"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSystem system;
    system.arguments = c.arguments;
    Settings settings;
    settings.extendedSpace = true;  // the parse starts from false whatever came before
    ParseCommandLine(settings, system);
    EXPECT_EQ(settings.extendedSpace, c.extended);
    EXPECT_EQ(settings.capabilities, c.capabilities);
  }
}

TEST(SettingsFullWalk, AllChangesNoOtherSetting) {
  testing::FakeSystem system;
  system.arguments = {"ALL"};
  Settings settings;
  ParseCommandLine(settings, system);
  EXPECT_FALSE(settings.detailMode);
  EXPECT_FALSE(settings.noScreen);
  EXPECT_FALSE(settings.dumpToFile);
  EXPECT_FALSE(settings.debugTrace);
  EXPECT_EQ(settings.dumpFileName.Length(), 0u);
}

}  // namespace
}  // namespace ferro
