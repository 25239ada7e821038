// The keyword IRQ as a whole program: without it every run is the same,
// byte for byte and port access for port access, whether or not the
// simulated PC has a BIOS area; with it the same run only gains the report
// at its end, after the listing and the dump. And --bios takes only a 64 KB
// area or a 1 MB image of low memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_sim.h"

namespace ferro {
namespace {

using testing::MakeTempDirectory;
using testing::RunSim;
using testing::SimResult;
using testing::SimRun;
using testing::SourcePath;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Traced {
  SimResult result;
  std::string ports;
};

Traced RunTraced(const std::string& machine, const std::string& bios, const std::vector<std::string>& words) {
  const std::string dir = MakeTempDirectory();
  SimRun run;
  run.simulatorOptions = {"--machine",        machine,   "--keys",      std::string(8, '\r'), "--port-log",
                          dir + "/ports.log", "--stats", dir + "/stats"};
  if (!bios.empty()) {
    run.simulatorOptions.push_back("--bios");
    run.simulatorOptions.push_back(bios);
  }
  run.programArguments = words;
  run.workDirectory = dir;
  Traced traced{RunSim(run), ReadFile(dir + "/ports.log")};
  traced.result.stats = ReadFile(dir + "/stats");
  return traced;
}

TEST(Irq, WithoutTheKeywordNothingChangesAndWithItOnlyTheReportIsAdded) {
  struct Machine {
    const char* machine;
    const char* bios;
  } machines[] = {
      {"data/machines/qemu-pc.lspci", "data/bios/qemu-pc.bin"},
      {"data/machines/qemu-q35.lspci", "data/bios/qemu-q35.bin"},
      {"data/machines/pentium-pci.lspci", "data/bios/qemu-pc.bin"},
  };
  const std::vector<std::vector<std::string>> modes = {
      {}, {"DETAIL"}, {"NOSCREEN", "DUMP="}, {"ALL", "DUMP="}, {"DEBUG"}};
  for (const Machine& m : machines) {
    for (const auto& words : modes) {
      std::string name = m.machine;
      for (const std::string& w : words) name += " " + w;
      SCOPED_TRACE(name);
      const std::string machine = SourcePath(m.machine);
      const std::string bios = SourcePath(m.bios);
      const Traced plain = RunTraced(machine, "", words);
      const Traced withArea = RunTraced(machine, bios, words);
      std::vector<std::string> irqWords = words;
      irqWords.push_back("irq");
      const Traced irq = RunTraced(machine, bios, irqWords);
      ASSERT_EQ(plain.result.status, 0) << plain.result.errors;
      EXPECT_EQ(withArea.result.output, plain.result.output);
      EXPECT_EQ(withArea.ports, plain.ports);
      EXPECT_EQ(withArea.result.stats, plain.result.stats);
      EXPECT_FALSE(plain.ports.empty());
      // IRQ reads no port: the same accesses, the same counts.
      EXPECT_EQ(irq.ports, plain.ports);
      EXPECT_EQ(irq.result.stats, plain.result.stats);
      ASSERT_EQ(irq.result.output.compare(0, plain.result.output.size(), plain.result.output), 0);
      const std::string added = irq.result.output.substr(plain.result.output.size());
      EXPECT_EQ(added.rfind("PCI IRQ routing table at F5C80h: version 1.0, 128 bytes, checksum correct\r\n", 0), 0u)
          << added.substr(0, 200);
    }
  }
}

TEST(Irq, ASimulatedPcWithoutABiosAreaSaysSo) {
  const Traced run = RunTraced(SourcePath("data/machines/qemu-pc.lspci"), "", {"NOSCREEN", "IRQ"});
  EXPECT_EQ(run.result.status, 0);
  const std::string tail = "No BIOS area\r\n";
  ASSERT_GE(run.result.output.size(), tail.size());
  EXPECT_EQ(run.result.output.substr(run.result.output.size() - tail.size()), tail);
}

TEST(Irq, ABiosImageOfAnyOtherSizeOrKindIsRefused) {
  const std::string dir = MakeTempDirectory();
  auto sized = [&](const char* name, size_t size) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, '\0');
    return path;
  };
  const std::string fifo = dir + "/fifo.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {sized("empty.bin", 0), "it holds 0 bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)"},
      {sized("short.bin", 65535), "it holds 65535 bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)"},
      {sized("long.bin", 65537), "it holds 65537 bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)"},
      {sized("rom.bin", 131072), "it holds 131072 bytes, not 65536 (F0000h-FFFFFh) or 1048576 (low memory)"},
      {dir + "/missing.bin", "No such file or directory"},
      {dir, "it is not a regular file"},
      {fifo, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SimResult result = RunSim({{"--bios", c.path}, {"IRQ"}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, "ferrolist-sim: " + c.path + ": cannot take the BIOS image: " + c.why + "\n");
  }
  for (size_t size : {size_t{65536}, size_t{1048576}}) {
    const SimResult result = RunSim({{"--bios", sized("good.bin", size)}, {"NOSCREEN", "IRQ"}});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_NE(result.output.find("\r\nNo PCI IRQ routing table\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace ferro
