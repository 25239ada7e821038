// The keyword EXT as a whole program on the simulated PC: the dump carries
// each function's extended bytes exactly as the machine holds them, replays
// as the machine itself, and runs without EXT stay as they were.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/run_sim.h"
#include "tests/support/shell_quote.h"

namespace ferro {
namespace {

using testing::MakeTempDirectory;
using testing::RunSim;
using testing::ShellQuoted;
using testing::SimResult;
using testing::SimRun;
using testing::SourcePath;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Fixture() { return SourcePath("tests/whole/fixtures/ext.lspci"); }
std::string VendorList() { return SourcePath("tests/whole/fixtures/ext.pci"); }

// The bytes at 100h-FFFh of each function in the machine file, by
// "BB:DD.F"; only functions with a row there.
std::map<std::string, std::map<unsigned, unsigned>> ExtendedRowsOf(const std::string& text) {
  std::map<std::string, std::map<unsigned, unsigned>> functions;
  std::string current;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 7 && line[2] == ':' && line[5] == '.') current = line.substr(0, 7);
    if (line.size() == 4 + 48 && line[3] == ':') {
      const unsigned row = static_cast<unsigned>(std::stoul(line.substr(0, 3), nullptr, 16));
      for (unsigned i = 0; i < 16; ++i) {
        functions[current][row + i] = static_cast<unsigned>(std::stoul(line.substr(5 + 3 * i, 2), nullptr, 16));
      }
    }
  }
  return functions;
}

// The items "OOO = HH" of each block of a dump, by "bb:dd.f".
std::map<std::string, std::map<unsigned, unsigned>> ExtendedItemsOf(const std::string& dump) {
  std::map<std::string, std::map<unsigned, unsigned>> functions;
  std::string current;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "Bus=") == 0) {
      current = line.substr(4, 2) + ":" + line.substr(16, 2) + "." + line.substr(30, 1);
      for (char& c : current) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (line.size() > 8 && line[3] == ' ' && line[4] == '=') {
      for (size_t at = 0; at + 8 <= line.size(); at += 10) {
        functions[current][static_cast<unsigned>(std::stoul(line.substr(at, 3), nullptr, 16))] =
            static_cast<unsigned>(std::stoul(line.substr(at + 6, 2), nullptr, 16));
      }
    }
  }
  return functions;
}

TEST(Extended, TheDumpHoldsEveryExtendedByteOfTheFunctionsWithExtendedSpace) {
  const std::string dir = MakeTempDirectory();
  SimRun run{{"--machine", Fixture()}, {"ALL", "EXT", "NOSCREEN", "DUMP=EXT.TXT"}, dir, VendorList()};
  const SimResult r = RunSim(run);
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto dumped = ExtendedItemsOf(ReadFile(dir + "/EXT.TXT"));
  const auto machine = ExtendedRowsOf(ReadFile(Fixture()));
  // Read: the root port and the endpoints whose chains start at 100h; not
  // read: all ones at 100h, MAX=7Fh, conventional PCI, a repeated header.
  for (const char* read : {"00:1c.0", "01:00.0", "02:00.0", "07:00.0"}) {
    SCOPED_TRACE(read);
    ASSERT_EQ(dumped.count(read), 1u);
    const auto& items = dumped.at(read);
    EXPECT_EQ(items.size(), 3840u);
    const auto& rows = machine.at(read);
    for (const auto& [offset, value] : items) {
      const auto given = rows.find(offset);
      EXPECT_EQ(value, given == rows.end() ? 0u : given->second) << std::hex << offset;
    }
  }
  for (const char* passed : {"00:00.0", "03:00.0", "04:00.0", "05:00.0", "06:00.0"}) {
    EXPECT_EQ(dumped.count(passed), 0u) << passed;
  }
  // 4 functions of 960 dwords, and the dwords the decisions took, each
  // decision made once, after the capture: one at 100h for the host bridge
  // and for each of the 6 PCI Express functions the list does not limit, and
  // 200h to F00h of the one that repeats its header there.
  EXPECT_NE(r.stats.find(" records=10 extended_reads=3861 exit=0"), std::string::npos) << r.stats;
}

TEST(Extended, TheDumpReplaysAsTheMachineItself) {
  const std::string dir = MakeTempDirectory();
  const SimResult dumped =
      RunSim({{"--machine", Fixture()}, {"ALL", "EXT", "NOSCREEN", "DUMP=EXT.TXT"}, dir, VendorList()});
  ASSERT_EQ(dumped.status, 0);
  const std::string keys(20, ' ');
  for (const char* keywords : {"EXT", "EXT DETAIL"}) {
    SCOPED_TRACE(keywords);
    std::vector<std::string> args = {"ALL"};
    std::istringstream words(keywords);
    for (std::string w; words >> w;) args.push_back(w);
    args.push_back("DUMP=AGAIN.TXT");
    const SimResult direct = RunSim({{"--machine", Fixture(), "--keys", keys}, args, dir, VendorList()});
    const std::string directDump = ReadFile(dir + "/AGAIN.TXT");
    const SimResult replayed = RunSim({{"--machine", dir + "/EXT.TXT", "--keys", keys}, args, dir, VendorList()});
    EXPECT_EQ(direct.status, 0);
    EXPECT_EQ(replayed.status, 0);
    EXPECT_EQ(replayed.output, direct.output);
    EXPECT_EQ(ReadFile(dir + "/AGAIN.TXT"), directDump);
    EXPECT_EQ(directDump, ReadFile(dir + "/EXT.TXT"));
  }
}

TEST(Extended, WithoutExtNothingIsReadThroughTheWindow) {
  // CAPS alone on a machine with extended space: the dump has no extended
  // items, the stats no extended_reads, and the listing no extended lines.
  const std::string dir = MakeTempDirectory();
  const SimResult r = RunSim(
      {{"--machine", Fixture(), "--keys", std::string(20, ' ')}, {"ALL", "CAPS", "DUMP=CAPS.TXT"}, dir, VendorList()});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ExtendedItemsOf(ReadFile(dir + "/CAPS.TXT")).size(), 0u);
  EXPECT_EQ(r.stats.find("extended_reads"), std::string::npos) << r.stats;
  EXPECT_EQ(r.output.find("[100h]"), std::string::npos);
  EXPECT_EQ(r.output.find("xtended"), std::string::npos);
}

// A shell command's standard output and exit status.
std::pair<int, std::string> Shell(const std::string& command) {
  std::string output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128, output};
}

TEST(Extended, TheDecodeAgreesWithLspciOnTheSameBytes) {
  // The QEMU tests' comparison (offsets, IDs, versions, AER status bits,
  // serial numbers) on the test machine against lspci -F: they agree but
  // where lspci reads what the kernel would not give (a MAX-limited device,
  // a function that repeats its header every 256 bytes).
  const std::string dir = MakeTempDirectory();
  const SimResult r =
      RunSim({{"--machine", Fixture(), "--keys", std::string(20, ' ')}, {"ALL", "EXT"}, dir, VendorList()});
  ASSERT_EQ(r.status, 0);
  {
    std::ofstream out(dir + "/ferrolist.out", std::ios::binary);
    out << r.output;
  }
  const auto lspci = Shell("lspci -F " + ShellQuoted(Fixture()) + " -vv > " + ShellQuoted(dir + "/lspci.txt") +
                           " 2>/dev/null; echo $?");
  ASSERT_EQ(lspci.second, "0\n") << "lspci not found: install pciutils (tools/setup.sh test)";
  const auto compared = Shell("python3 " + ShellQuoted(SourcePath("tests/qemu/ext_compare.py")) + " " +
                              ShellQuoted(dir + "/ferrolist.out") + " " + ShellQuoted(dir + "/lspci.txt"));
  EXPECT_EQ(compared.second,
            "04:00.0: extended capabilities (offset, version) ferrolist [], lspci [(256, 1)]\n"
            "06:00.0: extended capabilities (offset, version) ferrolist [], lspci [(256, 3)]\n");
}

TEST(Extended, BrokenChainsEndWhereLspciEndsThem) {
  // The same comparison on chains that end at an empty or all-ones header,
  // follow pointers with their two low bits set, and loop: they agree in
  // every function.
  const std::string dir = MakeTempDirectory();
  const std::string machine = SourcePath("tests/whole/fixtures/ext_chains.lspci");
  const SimResult r = RunSim({{"--machine", machine, "--keys", std::string(20, ' ')}, {"EXT"}, dir, VendorList()});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("  [140h] 0004h Power Budgeting v1\r\n  Extended chain ends: loop back to 100h\r\n"),
            std::string::npos)
      << r.output;
  {
    std::ofstream out(dir + "/ferrolist.out", std::ios::binary);
    out << r.output;
  }
  const auto lspci =
      Shell("lspci -F " + ShellQuoted(machine) + " -vv > " + ShellQuoted(dir + "/lspci.txt") + " 2>/dev/null; echo $?");
  ASSERT_EQ(lspci.second, "0\n") << "lspci not found: install pciutils (tools/setup.sh test)";
  const auto compared = Shell("python3 " + ShellQuoted(SourcePath("tests/qemu/ext_compare.py")) + " " +
                              ShellQuoted(dir + "/ferrolist.out") + " " + ShellQuoted(dir + "/lspci.txt"));
  EXPECT_EQ(compared.first, 0) << compared.second;
  EXPECT_EQ(compared.second, "agree on 4 functions and 5 extended capabilities\n");
}

}  // namespace
}  // namespace ferro
