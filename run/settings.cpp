// Each argument is upper-cased in place, then matched whole against the keywords or as the prefix DUMP=.
#include "run/settings.h"

#include "text/far_text.h"

namespace ferro {

namespace {
FERRO_FAR_TEXT(kDetail, "DETAIL");
FERRO_FAR_TEXT(kVerbose, "V");
FERRO_FAR_TEXT(kNoScreen, "NOSCREEN");
FERRO_FAR_TEXT(kDebug, "DEBUG");
FERRO_FAR_TEXT(kAll, "ALL");
FERRO_FAR_TEXT(kTree, "TREE");
FERRO_FAR_TEXT(kCapabilities, "CAPS");
FERRO_FAR_TEXT(kIrq, "IRQ");
FERRO_FAR_TEXT(kExtended, "EXT");
FERRO_FAR_TEXT(kDump, "DUMP=");
constexpr unsigned kDumpLength = 5;
}  // namespace

void ApplyArgument(Settings& settings, Text& argument) {
  for (unsigned i = 0; i < argument.Length(); ++i) {
    if (argument[i] >= 'a' && argument[i] <= 'z') argument[i] = static_cast<char>(argument[i] - 'a' + 'A');
  }
  if (argument.Equals(kDetail) || argument.Equals(kVerbose)) {
    settings.detailMode = true;
  } else if (argument.Equals(kNoScreen)) {
    settings.noScreen = true;
  } else if (argument.Equals(kDebug)) {
    settings.debugTrace = true;
  } else if (argument.Equals(kAll)) {
    settings.fullWalk = true;
  } else if (argument.Equals(kTree)) {
    settings.busTree = true;
  } else if (argument.Equals(kCapabilities)) {
    settings.capabilities = true;
  } else if (argument.Equals(kIrq)) {
    settings.irqRouting = true;
  } else if (argument.Equals(kExtended)) {
    settings.extendedSpace = true;
    settings.capabilities = true;
  } else if (argument.StartsWith(kDump)) {
    settings.dumpToFile = true;
    const unsigned length = argument.Length() - kDumpLength;
    settings.dumpFileName.Assign(argument.Data() + kDumpLength, length);
    settings.dumpFileNameTooLong = length > FileNameText::MaxLength();
  }
}

void ParseCommandLine(Settings& settings, System& system) {
  settings.detailMode = false;
  settings.noScreen = false;
  settings.dumpToFile = false;
  settings.dumpFileNameTooLong = false;
  settings.debugTrace = false;
  settings.fullWalk = false;
  settings.busTree = false;
  settings.capabilities = false;
  settings.irqRouting = false;
  settings.extendedSpace = false;
  const unsigned count = system.ArgumentCount();
  for (unsigned index = 1; index <= count; ++index) {
    Text argument;
    system.Argument(index, argument);
    ApplyArgument(settings, argument);
  }
}

}  // namespace ferro
