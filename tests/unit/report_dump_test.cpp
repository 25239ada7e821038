/*
 * Checks the hex dump that WriteDumpFile makes of the present functions in the device table, and
 * how it ends when output fails. A test adds records to a DumpBench, runs the dump, and reads the
 * result back from the fake system's files or its standard output. Lines cuts that text into
 * lines, so positions and line counts can be checked. An empty file name in the settings sends the
 * dump to standard output instead of a file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/dump.h"
#include "run/device_table.h"
#include "tests/support/fake_platform.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::FakeSystem;
using testing::IoFailed;

struct DumpBench {
  DumpBench() : machine(ConfigMechanism::One, {}), program(machine.platform) {
    program.settings.dumpToFile = true;
    program.settings.dumpFileName.Assign("PCI.TXT");
  }
  // A present function whose byte k is k XOR fill.
  DeviceRecord& Add(uint8_t bus, uint8_t device, uint8_t function, uint8_t fill = 0) {
    DeviceRecord* added = testing::AppendRecord(program.table, machine.heap);
    EXPECT_NE(added, nullptr);
    DeviceRecord& r = *added;
    r.address = testing::Address(bus, device, function);
    // XOR with a constant keeps all 256 values distinct, so a byte printed at the wrong offset is
    // noticed.
    for (unsigned k = 0; k < 256; ++k) r.configImage[k] = static_cast<uint8_t>(k ^ fill);
    return r;
  }
  void AddSpare() { EXPECT_NE(testing::AppendRecord(program.table, machine.heap, false), nullptr); }
  // Returns a reference, so a test can also plant old content before the dump.
  std::string& File() { return machine.system.files["PCI.TXT"]; }

  FakeMachine machine;
  Program program;
};

// Splits at CR LF and keeps empty lines: "a\r\n\r\n" gives "a" and "". Text after the last line
// end gets a marker, so a missing final CR LF fails the comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(WriteDumpFile, BlockWithBothNames) {
  DumpBench bench;
  DeviceRecord& r = bench.Add(0x0E, 0x1F, 7, 0x5A);
  r.vendorName.Assign("Fabrik f\x81r Ger\xE1te");  // written as stored, code page 437
  r.deviceName.Assign("Karte");
  WriteDumpFile(bench.program);

  const std::vector<std::string> lines = Lines(bench.File());
  // Six lines up to the first blank, 32 rows of eight bytes, and two blank lines at the end.
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0], "Bus=0Eh, Device=1Fh, Function=7h");
  // Identifiers come from the image, low byte first: bytes 0 and 1 are 5Ah and 5Bh, printed as
  // 5B5A.
  EXPECT_EQ(lines[1], "Vendor=5B5A");
  EXPECT_EQ(lines[2], "  Fabrik f\x81r Ger\xE1te");
  EXPECT_EQ(lines[3], "Device=5958");
  EXPECT_EQ(lines[4], "  Karte");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "00 = 5A  01 = 5B  02 = 58  03 = 59  04 = 5E  05 = 5F  06 = 5C  07 = 5D");
  EXPECT_EQ(lines[37], "F8 = A2  F9 = A3  FA = A0  FB = A1  FC = A6  FD = A7  FE = A4  FF = A5");
  for (unsigned row = 0; row < 32; ++row) {
    const std::string& line = lines[6 + row];
    // Eight items of 7 characters with seven gaps of 2 make 70, so nothing trails the last item.
    // Item n starts at column 9 * n.
    ASSERT_EQ(line.size(), 70u) << "row " << row;
    for (unsigned item = 0; item < 8; ++item) {
      const unsigned offset = 8 * row + item;
      const std::string want = std::string(HexByte(static_cast<uint8_t>(offset)).c_str()) + " = " +
                               HexByte(static_cast<uint8_t>(offset ^ 0x5A)).c_str();
      EXPECT_EQ(line.substr(9 * item, 7), want) << "offset " << offset;
      if (item < 7) {
        EXPECT_EQ(line.substr(9 * item + 7, 2), "  ");
      }
    }
  }
  EXPECT_EQ(lines[38], "");
  EXPECT_EQ(lines[39], "");
  EXPECT_TRUE(bench.machine.system.AllClosed());
}

TEST(WriteDumpFile, BlocksInSlotOrderWithoutEmptyNames) {
  DumpBench bench;
  bench.Add(0, 0, 0).vendorName.Assign("Only the vendor");
  bench.AddSpare();  // holds no function: no block
  bench.Add(1, 2, 3);
  WriteDumpFile(bench.program);

  const std::vector<std::string> lines = Lines(bench.File());
  // A block without names has 38 lines, and a name adds one; an empty name leaves no blank line
  // behind.
  ASSERT_EQ(lines.size(), 39u + 38u);
  EXPECT_EQ(lines[0], "Bus=00h, Device=00h, Function=0h");
  EXPECT_EQ(lines[2], "  Only the vendor");
  EXPECT_EQ(lines[3], "Device=0302");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[39], "Bus=01h, Device=02h, Function=3h");
  EXPECT_EQ(lines[40], "Vendor=0100");
  EXPECT_EQ(lines[41], "Device=0302");
  EXPECT_EQ(lines[42], "");
  EXPECT_EQ(lines[43].substr(0, 8), "00 = 00 ");
  // Written in pieces of 1024 bytes, the last one shorter.
  EXPECT_EQ(bench.machine.system.writes, (bench.File().size() + 1023) / 1024);
}

TEST(WriteDumpFile, EmptyNameWritesToStandardOutput) {
  DumpBench bench;
  bench.program.settings.dumpFileName.Clear();
  bench.Add(0, 7, 1);
  WriteDumpFile(bench.program);
  EXPECT_TRUE(bench.machine.system.created.empty());
  EXPECT_EQ(bench.machine.console.screen, "");
  const std::vector<std::string> lines = Lines(bench.machine.system.standardOutput);
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[0], "Bus=00h, Device=07h, Function=1h");
  EXPECT_TRUE(bench.machine.system.AllClosed());
}

// A table with nothing but a spare slot must not even open the file, since creating it would
// discard the old content.
TEST(WriteDumpFile, NoFunctionCreatesNothingAndLeavesAFileAlone) {
  DumpBench bench;
  bench.AddSpare();
  bench.File() = "kept";
  WriteDumpFile(bench.program);
  EXPECT_TRUE(bench.machine.system.created.empty());
  EXPECT_EQ(bench.File(), "kept");
}

TEST(WriteDumpFile, ReplacesAnExistingFile) {
  DumpBench bench;
  // Longer than the new dump of 2370 bytes, so a remainder of the old file would show. The dump
  // itself contains no lower-case x.
  bench.File() = std::string(5000, 'x');
  bench.Add(0, 0, 0);
  WriteDumpFile(bench.program);
  EXPECT_EQ(Lines(bench.File()).size(), 38u);
  EXPECT_EQ(bench.File().find('x'), std::string::npos);
}

// The dump of 4740 bytes goes out as four writes of 1024 and one of 644. Writes are numbered from
// 1, with 0 for no failure, so failing the third keeps 2 * 1024 = 2048 bytes. A failed close comes
// after the last write, so all bytes are there. Standard output has an error code of its own.
TEST(WriteDumpFile, FailuresEndTheProgramAndKeepWhatWasWritten) {
  struct Case {
    const char* name;
    bool failCreate;
    unsigned failWriteNumber;
    bool failClose;
    bool toStandardOutput;
    IoError error;
    size_t bytesKept;  // of the whole dump, from its start
  } cases[] = {
      {"create", true, 0, false, false, IoError::DumpCreate, 0},
      {"first write", false, 1, false, false, IoError::DumpWrite, 0},
      {"write in the second block", false, 3, false, false, IoError::DumpWrite, 2048},
      {"last, short write", false, 5, false, false, IoError::DumpWrite, 4096},
      {"close", false, 0, true, false, IoError::DumpClose, 4740},
      {"standard output", false, 0, false, true, IoError::OutputWrite, 0},
  };
  std::string whole;
  {
    // The undisturbed dump of the same two functions, used as the reference for the bytes kept.
    DumpBench bench;
    bench.Add(0, 0, 0);
    bench.Add(0, 1, 0);
    WriteDumpFile(bench.program);
    whole = bench.File();
    ASSERT_EQ(whole.size(), 4740u);
  }
  for (const Case& c : cases) {
    DumpBench bench;
    bench.Add(0, 0, 0);
    bench.Add(0, 1, 0);
    FakeSystem& system = bench.machine.system;
    system.failCreate = c.failCreate;
    system.failWriteNumber = c.failWriteNumber;
    system.failClose = c.failClose;
    if (c.toStandardOutput) {
      bench.program.settings.dumpFileName.Clear();
      system.failStandardOutput = true;
    }
    try {
      WriteDumpFile(bench.program);
      // Reached when WriteDumpFile returns normally, which no row permits.
      ADD_FAILURE() << c.name << ": no failure reported";
    } catch (const IoFailed& failed) {
      EXPECT_EQ(failed.error, c.error) << c.name;
    }
    // Neither a failed create nor standard output leaves a dump file to compare.
    if (!c.failCreate && !c.toStandardOutput) {
      EXPECT_EQ(bench.File(), whole.substr(0, c.bytesKept)) << c.name;
    }
  }
}

}  // namespace
}  // namespace ferro
