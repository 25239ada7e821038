// ferrolist-sim --lspci: a machine file of either form written out as lspci
// -xxx text, checked with lspci itself: lspci -F reads back exactly the
// bytes of the original, and the conversion of a dump replays as the dump.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

using Bytes = std::array<int, 256>;              // -1: not given
using Functions = std::map<std::string, Bytes>;  // by "BB:DD.F", lower case

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct CommandResult {
  int status = -1;
  std::string output;
};

// Runs a shell command line and takes its standard output.
CommandResult Shell(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[65536];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return result;
}

// lspci from pciutils, which tools/setup.sh installs for the tests.
std::string Lspci() {
  for (const char* path : {"/usr/bin/lspci", "/usr/sbin/lspci", "/bin/lspci", "/sbin/lspci"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

// lspci -F FILE with options; fails the test when lspci does not succeed.
std::string LspciOf(const std::string& file, const std::string& options) {
  const std::string lspci = Lspci();
  if (lspci.empty()) {
    ADD_FAILURE() << "lspci not found: install pciutils (tools/setup.sh test)";
    return "";
  }
  const CommandResult r = Shell(ShellQuoted(lspci) + " -F " + ShellQuoted(file) + " " + options + " 2>&1");
  EXPECT_EQ(r.status, 0) << "lspci -F " << file << " " << options << ":\n" << r.output;
  return r.output;
}

int Hex(const std::string& text, size_t pos, size_t count) { return std::stoi(text.substr(pos, count), nullptr, 16); }

// The bytes in lspci -x text: "BB:DD.F ..." headers and "OO: HH HH ..." rows.
Functions FromLspciText(const std::string& text) {
  Functions functions;
  Bytes* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() >= 7 && line[2] == ':' && line[5] == '.') {
      Bytes& bytes = functions[line.substr(0, 7)];
      bytes.fill(-1);
      current = &bytes;
    } else if (current != nullptr && line.size() == 3 + 16 * 3 && line[2] == ':') {
      const int row = Hex(line, 0, 2);
      for (int i = 0; i < 16; ++i)
        (*current)[static_cast<size_t>(row + i)] = Hex(line, 4 + 3 * static_cast<size_t>(i), 2);
    }
  }
  return functions;
}

// The bytes in the program's dump file: "Bus=BBh, Device=DDh, Function=Fh"
// starts a block, items "OO = HH" give its bytes.
Functions FromDump(const std::string& text) {
  Functions functions;
  Bytes* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 4, "Bus=") == 0) {
      std::string address = line.substr(4, 2) + ":" + line.substr(16, 2) + "." + line.substr(30, 1);
      for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Bytes& bytes = functions[address];
      bytes.fill(-1);
      current = &bytes;
    } else if (current != nullptr && line.size() >= 7 && line[2] == ' ' && line[3] == '=') {
      for (size_t at = 0; at + 7 <= line.size(); at += 9) {
        (*current)[static_cast<size_t>(Hex(line, at, 2))] = Hex(line, at + 5, 2);
      }
    }
  }
  return functions;
}

std::vector<std::string> BundledMachines() {
  std::vector<std::string> machines;
  for (const auto& entry : std::filesystem::directory_iterator(SourcePath("data/machines"))) {
    if (entry.path().extension() == ".lspci") machines.push_back(entry.path().string());
  }
  std::sort(machines.begin(), machines.end());
  return machines;
}

// --lspci on a machine file, the text written to path.
void Convert(const std::string& machine, const std::string& path) {
  const SimResult r = RunSim({{"--machine", machine, "--lspci"}, {}});
  ASSERT_EQ(r.status, 0) << machine << ": " << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.stats, "");  // the program did not run
  WriteFile(path, r.output);
}

// A machine's dump, written by the program in the directory dir.
std::string DumpOf(const std::string& machine, const std::string& dir) {
  SimRun run{{"--machine", machine}, {"NOSCREEN", "DUMP=PCI.TXT"}, dir};
  const SimResult r = RunSim(run);
  EXPECT_EQ(r.status, 0) << machine;
  return dir + "/PCI.TXT";
}

TEST(Lspci, WritesTheFunctionsInOrderInLowerCaseWithMissingBytesAsZero) {
  const std::string dir = MakeTempDirectory();
  const std::string machine = dir + "/m.lspci";
  // Out of order, upper-case hex, a -v detail line, a row left out.
  WriteFile(machine,
            "01:00.0 second\n"
            "00: AB CD 01 02 00 00 00 00 7F 00 00 FF 00 00 00 00\n"
            "\n"
            "00:1f.7 first\n"
            "\tFlags: fast devsel\n"
            "10: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\n"
            "00: 86 80 37 12 00 00 00 00 02 00 00 06 00 00 00 00\n");
  const SimResult r = RunSim({{"--machine", machine, "--lspci"}, {}});
  EXPECT_EQ(r.status, 0);
  std::string zeros;  // rows 20: to f0:
  for (const char* row : {"20", "30", "40", "50", "60", "70", "80", "90", "a0", "b0", "c0", "d0", "e0", "f0"}) {
    zeros += std::string(row) + ":";
    for (int i = 0; i < 16; ++i) zeros += " 00";
    zeros += "\n";
  }
  EXPECT_EQ(r.output,
            "00:1f.7 0600: 8086:1237 (rev 02)\n"
            "00: 86 80 37 12 00 00 00 00 02 00 00 06 00 00 00 00\n"
            "10: 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f\n" +
                zeros +
                "\n"
                "01:00.0 ff00: cdab:0201 (rev 7f)\n"
                "00: ab cd 01 02 00 00 00 00 7f 00 00 ff 00 00 00 00\n"
                "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n" +
                zeros + "\n");
  EXPECT_EQ(r.errors, "");
}

TEST(Lspci, EveryBundledMachineReadsBackInLspciAsTheOriginal) {
  const std::string dir = MakeTempDirectory();
  for (const std::string& machine : BundledMachines()) {
    SCOPED_TRACE(machine);
    const std::string converted = dir + "/converted.lspci";
    Convert(machine, converted);
    // The originals hold all 256 bytes of each function, so even the hex
    // dump is the same; -vv decodes capabilities, bridges and the status.
    for (const char* options : {"", "-nn -vv", "-xxx", "-vvv -xxx -b"}) {
      SCOPED_TRACE(options);
      const std::string original = LspciOf(machine, options);
      EXPECT_FALSE(original.empty());
      EXPECT_EQ(LspciOf(converted, options), original);
    }
  }
}

TEST(Lspci, TheDumpOfEveryBundledMachineReadsBackInLspciWithItsBytes) {
  for (const std::string& machine : BundledMachines()) {
    SCOPED_TRACE(machine);
    const std::string dir = MakeTempDirectory();
    const std::string dump = DumpOf(machine, dir);
    const Functions dumped = FromDump(ReadFile(dump));
    ASSERT_FALSE(dumped.empty());
    for (const auto& [address, bytes] : dumped) {
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), -1), 0) << address;
    }
    const std::string converted = dir + "/pc.lspci";
    Convert(dump, converted);
    EXPECT_EQ(FromLspciText(LspciOf(converted, "-xxx")), dumped);
    LspciOf(converted, "-vv");
  }
}

TEST(Lspci, ADumpConvertedReplaysAsTheDumpItself) {
  // Each bundled machine listed in detail, every page answered, and dumped
  // again.
  for (const std::string& machine : BundledMachines()) {
    SCOPED_TRACE(machine);
    const std::string dir = MakeTempDirectory();
    const std::string dump = DumpOf(machine, dir);
    const std::string converted = dir + "/pc.lspci";
    Convert(dump, converted);
    const std::string keys(200, ' ');
    const SimResult direct = RunSim({{"--machine", dump, "--keys", keys}, {"DETAIL", "DUMP=AGAIN.TXT"}, dir});
    const std::string directDump = ReadFile(dir + "/AGAIN.TXT");
    const SimResult replayed = RunSim({{"--machine", converted, "--keys", keys}, {"DETAIL", "DUMP=AGAIN.TXT"}, dir});
    EXPECT_EQ(direct.status, 0);
    EXPECT_EQ(replayed.status, 0);
    EXPECT_FALSE(direct.output.empty());
    EXPECT_EQ(replayed.output, direct.output);
    EXPECT_EQ(replayed.stats, direct.stats);
    EXPECT_EQ(ReadFile(dir + "/AGAIN.TXT"), directDump);
    EXPECT_EQ(directDump, ReadFile(dump));
  }
}

// The same text with its lines ended by LF alone, CR LF, CR alone (as an old
// Mac editor leaves them) or a mix: each is read line by line alike, in
// either form, and a fault is named by the same line number.
TEST(Lspci, EveryKindOfLineEndIsReadAlike) {
  const std::string dir = MakeTempDirectory();
  auto lines = [](const std::string& text) {
    std::vector<std::string> result;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' || text[i] == '\n') {
        result.push_back(line);
        line.clear();
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        line += text[i];
      }
    }
    if (!line.empty()) result.push_back(line);
    return result;
  };
  auto joined = [](const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % ends.size()];
    return text;
  };
  const std::vector<std::vector<std::string>> endings = {{"\n"}, {"\r\n"}, {"\r"}, {"\r", "\n", "\r\n"}};
  for (const std::string& machine :
       {SourcePath("data/machines/pentium-pci.lspci"), SourcePath("tests/whole/fixtures/report_small.dump")}) {
    const std::vector<std::string> original = lines(ReadFile(machine));
    const SimResult expected = RunSim({{"--machine", machine, "--lspci"}, {}});
    ASSERT_EQ(expected.status, 0) << machine;
    for (const std::vector<std::string>& ends : endings) {
      SCOPED_TRACE(machine + " with line ends " + std::to_string(ends.size()) + "/" + ends[0]);
      const std::string copy = dir + "/machine.txt";
      WriteFile(copy, joined(original, ends));
      const SimResult r = RunSim({{"--machine", copy, "--lspci"}, {}});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.errors, "");
      EXPECT_EQ(r.output, expected.output);
    }
  }
  const std::string bad = dir + "/bad.lspci";
  WriteFile(bad, "00:00.0 Host bridge\r00: 86 80\r");
  const SimResult r = RunSim({{"--machine", bad, "--lspci"}, {}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "ferrolist-sim: " + bad + ":2: neither a function header nor a row of 16 bytes\n");
}

// A PCI Express endpoint with extended space (an AER capability at 100h
// with a status bit set, a serial number at 148h), beside a function
// without any, as lspci -xxxx text with its rows out of order.
std::string ExtendedMachine() {
  std::string text = "00:00.0 host bridge\n00: 86 80 37 12 00 00 00 00 02 00 00 06 00 00 00 00\n";
  text += "01:00.0 endpoint\n";
  text += "00: 86 80 d3 10 00 00 10 00 00 00 00 02 00 00 00 00\n";
  text += "30: 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00\n";
  text += "40: 10 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
  text += "140: 00 00 00 00 00 00 00 00 03 00 01 00 00 11 22 33\n";
  text += "100: 01 00 82 14 10 00 00 00 00 00 00 00 00 00 00 00\n";
  text += "150: 44 55 66 77 00 00 00 00 00 00 00 00 00 00 00 00\n";
  return text;
}

TEST(Lspci, AMachineWithExtendedSpaceReadsBackInLspciAsTheOriginal) {
  const std::string dir = MakeTempDirectory();
  const std::string machine = dir + "/extended.lspci";
  WriteFile(machine, ExtendedMachine());
  const std::string converted = dir + "/converted.lspci";
  Convert(machine, converted);
  const std::string text = ReadFile(converted);
  EXPECT_NE(text.find("\nf0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n100: 01 00 82 14"), std::string::npos);
  EXPECT_NE(text.find("\nff0: "), std::string::npos);
  EXPECT_EQ(text.find("\nff0: "), text.rfind("\nff0: "));  // only the endpoint has extended rows
  // lspci shows the same rows (its header lines name the devices).
  auto rows = [](const std::string& lspci) {
    std::string kept;
    std::istringstream lines(lspci);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.find(": ") == 2 || line.find(": ") == 3) kept += line + "\n";
    }
    return kept;
  };
  EXPECT_EQ(rows(LspciOf(converted, "-xxxx")), rows(text));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), (1 + 16 + 1) + (1 + 256 + 1));
  // lspci decodes the extended capabilities.
  const std::string decoded = LspciOf(converted, "-vv");
  EXPECT_NE(decoded.find("Advanced Error Reporting"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("Device Serial Number 77-66-55-44-33-22-11-00"), std::string::npos) << decoded;
}

TEST(Lspci, AnExtendedDumpConvertsToItsBytes) {
  // The dump's extended form: after the 32 rows, 480 rows of eight items
  // "OOO = HH" for 100h to FFFh.
  const std::string dir = MakeTempDirectory();
  std::string dump = "Bus=01h, Device=00h, Function=0h\r\nVendor=8086\r\nDevice=10D3\r\n\r\n";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned offset = 0; offset < 0x1000; offset += 8) {
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned at = offset + i;
      const unsigned value = (at * 7) & 0xFF;
      if (i > 0) dump += "  ";
      if (at >= 0x100) dump += kDigits[at >> 8];
      dump += {kDigits[(at >> 4) & 0xF], kDigits[at & 0xF], ' ', '=', ' ', kDigits[value >> 4], kDigits[value & 0xF]};
    }
    dump += "\r\n";
  }
  dump += "\r\n\r\n";
  WriteFile(dir + "/PCI.TXT", dump);
  const std::string converted = dir + "/pc.lspci";
  Convert(dir + "/PCI.TXT", converted);
  const std::string hex = LspciOf(converted, "-xxxx");
  std::string expected = "01:00.0 ";
  size_t rows = 0;
  std::istringstream lines(hex);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon != 2 && colon != 3) continue;
    if (line.size() != colon + 1 + 48) continue;
    const int offset = Hex(line, 0, colon);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(Hex(line, colon + 2 + 3 * static_cast<size_t>(i), 2), ((offset + i) * 7) & 0xFF) << line;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 256u) << hex;
}

TEST(Lspci, FaultsEndWithStatus2AndNoListing) {
  const std::string dir = MakeTempDirectory();
  const std::string cut = dir + "/cut.txt";
  WriteFile(cut, "Bus=00h, Device=00h, Function=0h\r\nVendor=8086\r\n");
  const SimResult malformed = RunSim({{"--machine", cut, "--lspci"}, {}});
  EXPECT_EQ(malformed.status, 2);
  EXPECT_EQ(malformed.output, "");
  EXPECT_EQ(malformed.errors, "ferrolist-sim: " + cut + ":1: the function's block gives only 0 of its 256 bytes\n");

  SimRun full{{"--lspci"}, {}};
  full.stdoutToDevFull = true;
  const SimResult unwritten = RunSim(full);
  EXPECT_EQ(unwritten.status, 2);
  EXPECT_EQ(unwritten.errors, "ferrolist-sim: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace ferro
