// Fuzz target: the command line.
//
// Any bytes in, taken three ways: as one argument for ApplyArgument (cut to
// the 255 bytes of a text, as the platform hands it over), as a command tail
// that ParseCommandLine reads word by word, and as the command tail of a
// whole run on a small machine of the in-memory platform. The settings must
// match the keyword table, and the run must end the way the program's rules
// say: a normal end, one of its own ends, or an I/O error of the platform.
#include <stddef.h>
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "run/settings.h"
#include "tests/fuzz/fuzz_ends.h"
#include "tests/support/fake_platform.h"

namespace {

using ferro::Settings;
using ferro::Text;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "command line fuzz: %s\n", what);
  std::abort();
}

// The keyword table, written out once more: the whole argument upper-cased
// (a to z only) and compared as a whole, or its first five bytes with DUMP=.
void ApplyByTable(Settings& s, std::string argument) {
  if (argument.size() > Text::MaxLength()) argument.resize(Text::MaxLength());
  for (char& c : argument) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (argument == "DETAIL" || argument == "V") {
    s.detailMode = true;
  } else if (argument == "NOSCREEN") {
    s.noScreen = true;
  } else if (argument == "DEBUG") {
    s.debugTrace = true;
  } else if (argument.compare(0, 5, "DUMP=") == 0) {
    s.dumpToFile = true;
    const std::string name = argument.substr(5, 15);
    s.dumpFileName.Assign(name.data(), static_cast<unsigned>(name.size()));
  }
}

bool SameSettings(const Settings& a, const Settings& b) {
  return a.detailMode == b.detailMode && a.noScreen == b.noScreen && a.dumpToFile == b.dumpToFile &&
         a.debugTrace == b.debugTrace && a.dumpFileName.Length() == b.dumpFileName.Length() &&
         std::string(a.dumpFileName.Data(), a.dumpFileName.Length()) ==
             std::string(b.dumpFileName.Data(), b.dumpFileName.Length());
}

// Words as DOS gives them: every byte at or below 20h separates words.
std::vector<std::string> CommandWords(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  for (char c : tail) {
    if (static_cast<unsigned char>(c) <= 0x20) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

ferro::sim::MachineFunctions SmallMachine() {
  using ferro::testing::MakeFunction;
  ferro::sim::MachineFunctions functions;
  functions[{0, 0, 0}] = MakeFunction(0x8086, 0x1237, 0x02, 0x00, 0x06, 0x00);
  functions[{0, 7, 0}] = MakeFunction(0x8086, 0x7000, 0x01, 0x80, 0x06, 0x01);
  functions[{0, 7, 1}] = MakeFunction(0x8086, 0x7010, 0x00, 0x00, 0x01, 0x01);
  functions[{1, 2, 0}] = MakeFunction(0x1000, 0x0003, 0x12, 0x00, 0x01, 0x00);
  return functions;
}

// A list that names two of the functions, so that names and read limits
// reach the listing and the dump.
const char kVendorList[] =
    ";PCI (c) Vandriquelmost - the command line fuzz target's list\r\n"
    "LREV=04\r\n"
    "CSUM=0000h\r\n"
    "VENDOR=1000h W: Symbios Logic (NCR)\r\n"
    " DEVICE=0003h\r\n"
    "  REV=10h-1Fh W: 53C825A PCI-SCSI I/O Processor (ULTRA-WIDE-SCSI)\r\n"
    "  MAX=3Fh\r\n"
    ";\r\n"
    "VENDOR=8086h W: Intel\r\n"
    " DEVICE=1237h W: 82441FX host bridge\r\n"
    ";\r\n"
    "END\r\n";

void RunWholeProgram(const std::vector<std::string>& words, bool console) {
  ferro::testing::FakeMachine machine(ferro::ConfigMechanism::One, SmallMachine());
  machine.system.arguments = words;
  machine.system.stdoutIsConsole = console;
  machine.system.files["Vendor.PCI"] = kVendorList;
  machine.console.Type(std::string(64, '\r'));
  ferro::fuzz::RunToAnEnd([&] { ferro::RunProgram(machine.platform); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // One argument, bytes as they come (a command tail never holds a byte at
  // or below 20h inside a word, but ApplyArgument must not care).
  Settings one;
  Settings oneByTable;
  Text argument;
  argument.Assign(input.data(), static_cast<unsigned>(input.size() > 255 ? 255 : input.size()));
  ferro::ApplyArgument(one, argument);
  ApplyByTable(oneByTable, input);
  if (!SameSettings(one, oneByTable)) Broken("ApplyArgument differs from the keyword table");
  if (one.dumpFileName.Length() > 15) Broken("a dump file name longer than 15 characters");

  // The command tail.
  const std::vector<std::string> words = CommandWords(input);
  ferro::testing::FakeSystem system;
  system.arguments = words;
  Settings all;
  all.detailMode = all.noScreen = all.dumpToFile = all.debugTrace = true;  // reset by ParseCommandLine
  ferro::ParseCommandLine(all, system);
  Settings allByTable;
  for (const std::string& word : words) ApplyByTable(allByTable, word);
  if (!SameSettings(all, allByTable)) Broken("ParseCommandLine differs from the keyword table");

  // A whole run with that command tail, once on the console and once with
  // standard output redirected.
  RunWholeProgram(words, true);
  RunWholeProgram(words, false);
  return 0;
}
