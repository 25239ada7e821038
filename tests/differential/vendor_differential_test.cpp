// The vendor data phase of the program against the reader it replaced
// (tests/reference): both run on the same lists, the same device tables and
// the same file layer, and must leave everything the same: what was written
// (screen and standard output), how the phase ended (return, exit status or
// I/O failure), the block reads made, the files left open, the header
// values, every record's names and read limit, and the dump file written
// from the records afterwards.
//
// The lists are generated from a grammar that mixes well-formed groups with
// every slip the reader must survive, and mutated from generated lists and
// from slices of the delivered list. The file layer hands out blocks in
// chunks of varying size and may fail a chosen read, so that lines, line
// ends and the signature fall on every side of a block edge.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/dump.h"
#include "run/program.h"
#include "tests/reference/vendor_list.h"
#include "tests/support/fake_platform.h"
#include "vendors/vendor_list.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::IoFailed;
using testing::ProgramEnded;

using Random = std::mt19937;

unsigned Pick(Random& random, unsigned below) { return std::uniform_int_distribution<unsigned>(0, below - 1)(random); }
bool Chance(Random& random, unsigned percent) { return Pick(random, 100) < percent; }

// A file layer whose reads return at most chunk bytes and whose failRead-th
// read (from 1) fails.
class ChunkedSystem : public testing::FakeSystem {
 public:
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override {
    if (failRead != 0 && blockReads + 1 == failRead) {
      ++blockReads;
      return -1;
    }
    return FakeSystem::ReadBlock(handle, buffer, count < chunk ? count : chunk);
  }
  unsigned chunk = 1024;
  unsigned failRead = 0;
};

struct Function {
  uint16_t vendor;
  uint16_t device;
  uint8_t revision;
  bool present = true;
};

// One case: the list's bytes, where they stand, and the functions found.
struct Case {
  std::string list;
  bool asProgramFile = false;  // the copy in the program's own file
  bool noScreen = false;
  bool redirected = false;
  unsigned chunk = 1024;
  unsigned failRead = 0;
  std::vector<Function> functions;
};

// Everything a run of the phase leaves that anyone can see.
struct Outcome {
  std::string ending;  // "returned", "exit N", "io N"
  std::string screen;
  std::string standardOutput;
  unsigned blockReads = 0;
  bool allClosed = false;
  int listRevision = 0;
  int listChecksum = 0;
  std::vector<std::string> records;
  std::string dump;

  bool operator==(const Outcome&) const = default;
};

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Describe(const Outcome& o) {
  std::ostringstream s;
  s << o.ending << "; reads " << o.blockReads << "; closed " << o.allClosed << "; LREV " << o.listRevision << " CSUM "
    << o.listChecksum << "\n  screen: " << Escaped(o.screen) << "\n  stdout: " << Escaped(o.standardOutput);
  for (const std::string& r : o.records) s << "\n  " << Escaped(r);
  s << "\n  dump bytes: " << o.dump.size();
  return s.str();
}

template <typename Phase>
Outcome RunPhase(const Case& c, Phase phase) {
  FakeMachine machine(ConfigMechanism::None, {});
  ChunkedSystem system;
  system.chunk = c.chunk;
  system.failRead = c.failRead;
  system.files[c.asProgramFile ? system.programPath : std::string("Vendor.PCI")] = c.list;
  Platform platform{machine.ports, machine.console, machine.heap, system};
  Program program(platform);
  program.settings.noScreen = c.noScreen;
  if (c.redirected) program.output.BindToStandardOutput();
  if (c.functions.size() >= kTableSlots) {
    EXPECT_TRUE(GrowDeviceTable(program.table, machine.heap));
  }
  for (const Function& f : c.functions) {
    DeviceRecord* record = testing::AppendRecord(program.table, machine.heap, f.present);
    record->address.device = static_cast<DeviceNumber>(program.table.lastSlot);
    record->StoreDword(0, static_cast<uint32_t>(f.vendor) | (static_cast<uint32_t>(f.device) << 16));
    record->configImage[8] = f.revision;
  }
  testing::AppendRecord(program.table, machine.heap, false);  // the spare slot
  program.table.foundCount = static_cast<int>(c.functions.size());

  Outcome o;
  try {
    phase(program);
    o.ending = "returned";
  } catch (const ProgramEnded& end) {
    o.ending = "exit " + std::to_string(end.status);
  } catch (const IoFailed& failure) {
    o.ending = "io " + std::to_string(static_cast<int>(failure.error));
  }
  o.blockReads = system.blockReads;
  o.allClosed = system.AllClosed();
  o.listRevision = program.listHeader.revision;
  o.listChecksum = program.listHeader.checksum;
  for (int slot = 0; slot <= program.table.lastSlot; ++slot) {
    const DeviceRecord& r = *program.table.slots[slot];
    o.records.push_back(std::string(r.vendorName.Data(), r.vendorName.Length()) + " | " +
                        std::string(r.deviceName.Data(), r.deviceName.Length()) + " | " + std::to_string(r.readLimit));
  }
  o.screen = machine.console.screen;
  o.standardOutput = system.standardOutput;
  if (o.ending == "returned") {
    program.settings.dumpToFile = true;
    program.settings.dumpFileName.Assign("D.TXT");
    WriteDumpFile(program);
    o.dump = system.files["D.TXT"];
  }
  return o;
}

// Runs both readers on the case; true when they agree.
bool Agree(const Case& c, const std::string& what) {
  const Outcome now = RunPhase(c, [](Program& p) { LoadVendorList(p); });
  const Outcome before = RunPhase(c, [](Program& p) { reference::LoadVendorList(p); });
  if (now == before) return true;
  ADD_FAILURE() << what << ": the readers differ (chunk " << c.chunk << ", failing read " << c.failRead
                << ", program file " << c.asProgramFile << ", NOSCREEN " << c.noScreen
                << ")\n list: " << Escaped(c.list.substr(0, 4000)) << "\n now: " << Describe(now)
                << "\n before: " << Describe(before);
  return false;
}

// ---- generated lists ----

// IDs drawn from a small pool, so that entries meet the functions.
constexpr uint16_t kVendors[] = {0x1000, 0x10B7, 0x8086, 0xFFFF, 0x1051, 0x0000};
constexpr uint16_t kDevices[] = {0x0001, 0x0003, 0x5950, 0x0140, 0x0000, 0xFFFF};

std::string Hex(unsigned value, unsigned digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned i = digits; i-- > 0;) s += kDigits[(value >> (4 * i)) & 0xF];
  return s;
}

// A number as the list writes it, now and then in a form that is read by
// another rule or is malformed.
std::string Number(Random& random, unsigned value, unsigned digits) {
  switch (Pick(random, 40)) {
    case 0:
      return std::to_string(value);  // decimal at the line end or before a space
    case 1:
      return Hex(value, digits);  // no h
    case 2: {
      std::string s = Hex(value, digits) + "h";
      for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return s;
    }
    case 3:
      return " " + Hex(value, digits) + "h";
    case 4:
      return Hex(value, digits + 1) + "h";  // maybe too big
    case 5:
      return "h";
    case 6:
      return "";
    default:
      return Hex(value, digits) + "h";
  }
}

std::string Name(Random& random) {
  static const char* const kWords[] = {"Card", "PCI-to-ISA", "W", "W:", "Wide", "SCSI", "  ", "Net", "\x81", "\t", "-"};
  std::string s;
  const unsigned words = Pick(random, 5);
  for (unsigned i = 0; i < words; ++i) s += std::string(kWords[Pick(random, std::size(kWords))]) + " ";
  if (Chance(random, 3)) s += std::string(200 + Pick(random, 900), 'N');
  return s;
}

std::string Named(Random& random) {
  switch (Pick(random, 12)) {
    case 0:
      return "";
    case 1:
      return ": " + Name(random);
    case 2:
      return " W:" + Name(random);
    default:
      return " W: " + Name(random);
  }
}

std::string Indent(Random& random, unsigned usual) {
  return std::string(Chance(random, 90) ? usual : Pick(random, 6), ' ');
}

void AddLines(Random& random, std::vector<std::string>& lines) {
  const unsigned groups = 1 + Pick(random, 12);
  for (unsigned g = 0; g < groups; ++g) {
    if (Chance(random, 30)) lines.push_back(Indent(random, 0) + "; comment " + Name(random));
    lines.push_back(Indent(random, 0) + (Chance(random, 95) ? "VENDOR=" : "Vendor=") +
                    Number(random, kVendors[Pick(random, std::size(kVendors))], 4) + Named(random));
    const unsigned devices = Pick(random, 6);
    for (unsigned d = 0; d < devices; ++d) {
      const bool byRevision = Chance(random, 30);
      lines.push_back(Indent(random, 1) + (Chance(random, 95) ? "DEVICE=" : "DEvice=") +
                      Number(random, kDevices[Pick(random, std::size(kDevices))], 4) +
                      (byRevision && Chance(random, 80) ? "" : Named(random)));
      if (byRevision) {
        const unsigned ranges = 1 + Pick(random, 4);
        for (unsigned r = 0; r < ranges; ++r) {
          const unsigned lower = Pick(random, 256);
          const unsigned upper = Chance(random, 80) ? lower + Pick(random, 256 - lower) : Pick(random, 256);
          std::string rev = Indent(random, 2) + "REV=" + Number(random, lower, 2);
          if (Chance(random, 90)) rev += "-" + Number(random, upper, 2);
          lines.push_back(rev + Named(random));
          if (Chance(random, 35)) lines.push_back(Indent(random, 2) + "MAX=" + Number(random, Pick(random, 300), 2));
        }
      } else if (Chance(random, 30)) {
        lines.push_back(Indent(random, 2) + "MAX=" + Number(random, Pick(random, 300), 2));
      }
      if (Chance(random, 3)) lines.push_back(Pick(random, 2) ? "" : "   ");
    }
    if (Chance(random, 90)) lines.push_back(Chance(random, 90) ? ";" : "END");
  }
}

std::string LineEnd(Random& random, unsigned style) {
  switch (style) {
    case 0:
      return "\r\n";
    case 1:
      return "\n";
    case 2:
      return "\r";
    default: {
      static const char* const kEnds[] = {"\r\n", "\r\n", "\n", "\r", "\r\n\n", "\n\r", "\r\r\n"};
      return kEnds[Pick(random, std::size(kEnds))];
    }
  }
}

std::string GeneratedList(Random& random) {
  std::vector<std::string> lines;
  lines.push_back(";PCI (c) Vandriquelmost" + std::string(Chance(random, 5) ? 300 : Pick(random, 30), '-'));
  if (Chance(random, 50)) lines.push_back("; about this list");
  static const char* const kRevisions[] = {"LREV=04", "LREV=4", "LREV=FFh", "LREV=10h", "LREV= 7", "LREV=300"};
  static const char* const kChecksums[] = {"CSUM=0000h", "CSUM=FFFFh", "CSUM=12", "CSUM=abcdh", "CSUM=1234h"};
  std::vector<std::string> header = {
      Chance(random, 85) ? "LREV=04" : kRevisions[Pick(random, std::size(kRevisions))],
      Chance(random, 85) ? "CSUM=0000h" : kChecksums[Pick(random, std::size(kChecksums))]};
  if (Chance(random, 30)) std::swap(header[0], header[1]);
  if (Chance(random, 5)) header.pop_back();
  for (const std::string& h : header) lines.push_back(h);
  AddLines(random, lines);
  if (Chance(random, 85)) lines.push_back(Chance(random, 90) ? "END" : "END ");
  if (Chance(random, 30)) AddLines(random, lines);  // after END: never read

  const unsigned style = Chance(random, 70) ? 0 : Pick(random, 4);
  std::string text;
  // What stands before the list: nothing, a program image, or bytes that
  // put the signature on a block edge.
  switch (Pick(random, 4)) {
    case 0:
      break;
    case 1:
      text = std::string(Pick(random, 3000), '\0');
      break;
    case 2:
      text = std::string(1024 - Pick(random, 30), 'x');
      break;
    default:
      text = std::string(Pick(random, 100), ' ') + ";PCI (c) Vand";  // a broken-off start
  }
  for (const std::string& line : lines) text += line + LineEnd(random, style);
  if (Chance(random, 10) && !text.empty()) text.pop_back();  // ends without its line end
  return text;
}

std::vector<Function> Functions(Random& random) {
  std::vector<Function> functions;
  const unsigned count = Pick(random, 8);
  for (unsigned i = 0; i < count; ++i) {
    functions.push_back({kVendors[Pick(random, std::size(kVendors))], kDevices[Pick(random, std::size(kDevices))],
                         static_cast<uint8_t>(Pick(random, 256))});
  }
  if (!functions.empty() && Chance(random, 30)) functions.push_back(functions.front());  // two identical cards
  return functions;
}

void Vary(Random& random, Case& c) {
  c.asProgramFile = Chance(random, 20);
  c.noScreen = Chance(random, 30);
  c.redirected = Chance(random, 30);
  static const unsigned kChunks[] = {1024, 1024, 1024, 1, 2, 7, 23, 24, 255, 256, 511, 1000, 1023};
  c.chunk = kChunks[Pick(random, std::size(kChunks))];
  c.failRead = Chance(random, 5) ? 1 + Pick(random, 8) : 0;
}

// Small slips: bytes changed, dropped, doubled, and the characters that the
// fields and the line reader turn on put anywhere.
std::string Mutated(Random& random, std::string text) {
  static const char kTelling[] = "\r\n \r\nW:-=hH;DVRMLCE0F9\x1A";
  const unsigned changes = 1 + Pick(random, 8);
  for (unsigned i = 0; i < changes && !text.empty(); ++i) {
    const unsigned at = Pick(random, static_cast<unsigned>(text.size()));
    switch (Pick(random, 5)) {
      case 0:
        text[at] = static_cast<char>(Pick(random, 256));
        break;
      case 1:
        text.erase(at, 1 + Pick(random, 3));
        break;
      case 2:
        text.insert(at, 1, kTelling[Pick(random, sizeof kTelling - 1)]);
        break;
      case 3:
        text[at] = kTelling[Pick(random, sizeof kTelling - 1)];
        break;
      default:
        text.insert(at, text.substr(at, 1 + Pick(random, 40)));
    }
  }
  return text;
}

TEST(VendorListDifferential, GeneratedLists) {
  Random random(20261224);
  for (unsigned i = 0; i < 12000; ++i) {
    Case c;
    c.list = GeneratedList(random);
    c.functions = Functions(random);
    Vary(random, c);
    if (!Agree(c, "generated list " + std::to_string(i))) return;
  }
}

TEST(VendorListDifferential, MutatedGeneratedLists) {
  Random random(1997);
  for (unsigned i = 0; i < 3000; ++i) {
    Case c;
    c.list = Mutated(random, GeneratedList(random));
    c.functions = Functions(random);
    Vary(random, c);
    if (!Agree(c, "mutated generated list " + std::to_string(i))) return;
  }
}

// Tables that ALL grew, of up to thousands of functions, some of them
// absent: the records of a vendor are found through the index of the
// table, which is sorted another way when it is large. The reader before
// holds at most 129 functions, so it runs on one function of each kind;
// each function of the grown table must end as its kind did there.
TEST(VendorListDifferential, GrownTables) {
  Random random(4000);
  static const uint8_t kRevisions[] = {0x00, 0x12, 0xF0};
  for (unsigned i = 0; i < 40; ++i) {
    Case grown;
    grown.list = GeneratedList(random);
    Vary(random, grown);
    grown.failRead = 0;
    Case kinds = grown;
    std::vector<std::string> kindOf;  // per function of the grown table
    const unsigned count = kTableSlots + Pick(random, i < 30 ? 600 : 3900);
    for (unsigned f = 0; f < count; ++f) {
      const Function function{kVendors[Pick(random, std::size(kVendors))], kDevices[Pick(random, std::size(kDevices))],
                              kRevisions[Pick(random, std::size(kRevisions))], Chance(random, 95)};
      grown.functions.push_back(function);
      const std::string kind = std::to_string(function.vendor) + ":" + std::to_string(function.device) + ":" +
                               std::to_string(function.revision);
      kindOf.push_back(function.present ? kind : "");
      bool known = !function.present;
      for (const Function& k : kinds.functions) {
        known =
            known || (k.vendor == function.vendor && k.device == function.device && k.revision == function.revision);
      }
      if (!known) kinds.functions.push_back(function);
    }
    const Outcome now = RunPhase(grown, [](Program& p) { LoadVendorList(p); });
    Outcome before = RunPhase(kinds, [](Program& p) { reference::LoadVendorList(p); });
    std::vector<std::string> expected;
    for (const std::string& kind : kindOf) {
      std::string record = " |  | 0";
      for (size_t k = 0; k < kinds.functions.size() && !kind.empty(); ++k) {
        const Function& f = kinds.functions[k];
        if (kind == std::to_string(f.vendor) + ":" + std::to_string(f.device) + ":" + std::to_string(f.revision)) {
          record = before.records[k];
        }
      }
      expected.push_back(record);
    }
    expected.push_back(" |  | 0");  // the spare slot
    ASSERT_EQ(now.ending, before.ending) << "grown table " << i;
    ASSERT_EQ(now.screen, before.screen) << "grown table " << i;
    ASSERT_EQ(now.standardOutput, before.standardOutput) << "grown table " << i;
    ASSERT_EQ(now.blockReads, before.blockReads) << "grown table " << i;
    ASSERT_EQ(now.records, expected) << "grown table " << i << " of " << count << " functions";
  }
}

// ---- the delivered list ----

std::string DeliveredList() {
  std::ifstream file(FERRO_VENDOR_LIST_PATH, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Functions that the delivered list names, read from its own VENDOR and
// DEVICE lines, with a few it does not.
std::vector<Function> DeliveredFunctions(Random& random, const std::string& list) {
  std::vector<Function> functions;
  const unsigned count = 1 + Pick(random, 12);
  for (unsigned i = 0; i < count; ++i) {
    size_t at = list.find("\nVENDOR=", Pick(random, static_cast<unsigned>(list.size())));
    if (at == std::string::npos) at = list.find("\nVENDOR=");
    const uint16_t vendor = static_cast<uint16_t>(std::stoul(list.substr(at + 8, 4), nullptr, 16));
    uint16_t device = static_cast<uint16_t>(Pick(random, 0x10000));
    const size_t deviceAt = list.find("\n DEVICE=", at);
    if (deviceAt != std::string::npos && deviceAt < list.find("\n;", at) && Chance(random, 80)) {
      device = static_cast<uint16_t>(std::stoul(list.substr(deviceAt + 9, 4), nullptr, 16));
    }
    functions.push_back({vendor, device, static_cast<uint8_t>(Pick(random, 256))});
  }
  return functions;
}

TEST(VendorListDifferential, DeliveredListWholeAndMutated) {
  const std::string list = DeliveredList();
  ASSERT_GT(list.size(), 100000u) << FERRO_VENDOR_LIST_PATH;
  Random random(4);
  for (unsigned i = 0; i < 24; ++i) {
    Case c;
    c.list = i < 4 ? list : Mutated(random, list);
    c.functions = DeliveredFunctions(random, list);
    Vary(random, c);
    c.failRead = 0;
    if (!Agree(c, "delivered list " + std::to_string(i))) return;
  }
}

TEST(VendorListDifferential, MutatedSlicesOfTheDeliveredList) {
  // The list's own start and header, then a stretch of its groups, mutated.
  const std::string list = DeliveredList();
  const size_t bodyAt = list.find("\nVENDOR=");
  ASSERT_NE(bodyAt, std::string::npos);
  const std::string head = list.substr(0, bodyAt + 1);
  Random random(1024);
  for (unsigned i = 0; i < 2500; ++i) {
    const size_t from = list.find("\nVENDOR=", bodyAt + Pick(random, static_cast<unsigned>(list.size() - bodyAt)));
    const size_t start = from == std::string::npos ? bodyAt : from;
    Case c;
    c.list = Mutated(random, head + list.substr(start + 1, 2000 + Pick(random, 20000)));
    c.functions = DeliveredFunctions(random, list);
    Vary(random, c);
    if (!Agree(c, "delivered slice " + std::to_string(i))) return;
  }
}

}  // namespace
}  // namespace ferro
