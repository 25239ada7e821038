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
//
// A list in the program's own file may carry the index that the build
// appends (tools/vendorlist/index_vendor_list.py, run here on every list):
// the reading through it must leave the same as the reader before leaves
// reading the list whole, but for the reads it makes; so must a program
// file whose index no longer fits its list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/dump.h"
#include "run/program.h"
#include "tests/reference/vendor_list.h"
#include "tests/support/fake_platform.h"
#include "tests/support/shell_quote.h"
#include "vendors/list_reader.h"
#include "vendors/vendor_list.h"

namespace ferro {
namespace {

using testing::FakeMachine;
using testing::IoFailed;
using testing::ProgramEnded;
using testing::ShellQuoted;

using Random = std::mt19937;

unsigned Pick(Random& random, unsigned below) { return std::uniform_int_distribution<unsigned>(0, below - 1)(random); }
bool Chance(Random& random, unsigned percent) { return Pick(random, 100) < percent; }

// A file layer whose reads return at most chunk bytes and whose failRead-th
// read of a block (from 1) fails. The reading of the whole list asks for
// whole blocks; a look for the index asks for its trailer's bytes.
class ChunkedSystem : public testing::FakeSystem {
 public:
  int ReadBlock(int handle, uint8_t* buffer, unsigned count) override {
    if (count == kListBlockSize) {
      ++listBlockReads;
      if (failRead != 0 && listBlockReads == failRead) {
        ++blockReads;
        return -1;
      }
    }
    return FakeSystem::ReadBlock(handle, buffer, count < chunk ? count : chunk);
  }
  unsigned listBlockReads = 0;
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
  o.blockReads = system.listBlockReads;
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
// With the index (indexed), the reads made are left out of the comparison:
// the reading through the index makes others by design. fewerReads asks
// that it read fewer of the list's blocks than the reading of the whole.
bool Agree(const Case& c, const std::string& what, bool indexed = false, bool fewerReads = false) {
  Outcome now = RunPhase(c, [](Program& p) { LoadVendorList(p); });
  const Outcome before = RunPhase(c, [](Program& p) { reference::LoadVendorList(p); });
  if (fewerReads && now.blockReads >= before.blockReads) {
    ADD_FAILURE() << what << ": the index was not used: " << now.blockReads << " blocks read, " << before.blockReads
                  << " by the reading of the whole list";
    return false;
  }
  if (indexed) now.blockReads = before.blockReads;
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

// ---- lists with their index ----

// The build's indexer run once on all the lists: for each, the list and its
// index, or an empty text when the indexer refused the list.
std::vector<std::string> Indexed(const std::vector<std::string>& lists) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ferro-index-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  for (size_t i = 0; i < lists.size(); ++i) {
    std::ofstream(dir / (std::to_string(i) + ".pci"), std::ios::binary) << lists[i];
  }
  const std::string command =
      ShellQuoted(FERRO_PYTHON) + " -B " + ShellQuoted(FERRO_LIST_INDEXER) + " --batch " + ShellQuoted(dir.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> indexed;
  for (size_t i = 0; i < lists.size(); ++i) {
    std::ifstream file(dir / (std::to_string(i) + ".idx"), std::ios::binary);
    std::ostringstream text;
    if (file) text << file.rdbuf();
    indexed.push_back(text.str());
  }
  if (!std::getenv("FERRO_KEEP")) fs::remove_all(dir);
  return indexed;
}

// A number in the list's usual form, now and then in another the reader
// takes or refuses.
std::string UsualNumber(Random& random, unsigned value, unsigned digits) {
  return Chance(random, 97) ? Hex(value, digits) + "h" : Number(random, value, digits);
}

// A name of the grammar's words, without its long runs.
std::string ShortName(Random& random) {
  std::string name = Name(random);
  return name.substr(0, name.find("NNN"));
}

// A list in the form the generator of the delivered list gives, which the
// indexer takes: vendor groups in ascending order of vendor ID, each closed,
// with the grammar's names, revision ranges, MAX lines and indents; a few
// large groups, which the index splits; now and then a slip that the
// indexer must refuse.
std::string UsualList(Random& random, std::vector<Function>& named) {
  std::vector<std::string> lines;
  lines.push_back(";PCI (c) Vandriquelmost" + std::string(Pick(random, 30), '-'));
  if (Chance(random, 50)) lines.push_back("; about this list");
  lines.push_back(Chance(random, 98) ? "LREV=04" : "LREV=4");
  lines.push_back("CSUM=0000h");
  lines.push_back(";");
  unsigned vendor = Pick(random, 0x200);
  const unsigned groups = 1 + Pick(random, 30);
  for (unsigned g = 0; g < groups && vendor < 0x10000; ++g) {
    lines.push_back(Indent(random, 0) + "VENDOR=" + UsualNumber(random, vendor, 4) +
                    (Chance(random, 95) ? " W: Maker " + std::to_string(g) : " W:" + ShortName(random)));
    const unsigned devices = Chance(random, 15) ? Pick(random, 150) : Pick(random, 6);
    unsigned device = Pick(random, 8);
    for (unsigned d = 0; d < devices; ++d) {
      device += Chance(random, 90) ? 1 + Pick(random, 3) : 0;  // now and then twice
      const bool byRevision = Chance(random, 15);
      lines.push_back(
          Indent(random, 1) + "DEVICE=" + UsualNumber(random, device & 0xFFFF, 4) +
          (byRevision ? "" : " W: Device " + std::to_string(d) + (Chance(random, 10) ? ShortName(random) : "")));
      if (byRevision) {
        for (unsigned r = 1 + Pick(random, 3); r-- > 0;) {
          const unsigned lower = Pick(random, 256);
          lines.push_back(Indent(random, 2) + "REV=" + Hex(lower, 2) + "h-" +
                          Hex(lower + Pick(random, 256 - lower), 2) + "h W: Revision " + std::to_string(r));
          if (Chance(random, 20))
            lines.push_back(Indent(random, 2) + "MAX=" + UsualNumber(random, Pick(random, 256), 2));
        }
      } else if (Chance(random, 10)) {
        lines.push_back(Indent(random, 2) + "MAX=" + UsualNumber(random, Pick(random, 256), 2));
      }
      if (Chance(random, 40))
        named.push_back(
            {static_cast<uint16_t>(vendor), static_cast<uint16_t>(device), static_cast<uint8_t>(Pick(random, 256))});
    }
    lines.push_back(Chance(random, 99) ? ";" : "END");
    if (Chance(random, 20)) lines.push_back("; between the groups");
    vendor += 1 + (Chance(random, 50) ? 0 : Pick(random, 0x800));
  }
  lines.push_back("END");
  // A tenth of the lists have other line ends, or a line of more than 255
  // bytes, somewhere.
  if (Chance(random, 10)) {
    const unsigned at = Pick(random, static_cast<unsigned>(lines.size()));
    if (Chance(random, 50)) {
      lines[at] += std::string(200 + Pick(random, 900), 'N');
    } else {
      lines[at] += LineEnd(random, 3) + "; the line's end";
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// What stands before the list in the program's own file.
std::string ProgramImage(Random& random) { return std::string(Pick(random, 3000), Chance(random, 50) ? '\0' : 'x'); }

// Functions for a list: some it names, and others of the same pool.
std::vector<Function> FunctionsFor(Random& random, const std::vector<Function>& named) {
  std::vector<Function> functions = Functions(random);
  for (unsigned i = Pick(random, 10); i-- > 0 && !named.empty();)
    functions.push_back(named[Pick(random, named.size())]);
  for (Function& f : functions) {
    if (Chance(random, 10)) f.device = static_cast<uint16_t>(f.device + 1);  // a device the list may not name
  }
  return functions;
}

// A change that the index no longer fits: bytes of the list dropped or one
// put in, so that its length changes, or a byte of the index changed. (A
// change of the list that keeps its length, in a part that the reading
// through the index passes over, is not seen: see ChangedVendorLine for the
// parts it reads.)
std::string StaleIndex(Random& random, std::string indexed, size_t listLength) {
  const unsigned at = Pick(random, static_cast<unsigned>(listLength));
  switch (Pick(random, 3)) {
    case 0:
      indexed.erase(at, 1 + Pick(random, 3));
      break;
    case 1:
      indexed.insert(at, 1, "\r\n;=hDVRM0"[Pick(random, 11)]);
      break;
    default: {
      const size_t index = listLength + Pick(random, static_cast<unsigned>(indexed.size() - listLength));
      indexed[index] = static_cast<char>(indexed[index] ^ (1 + Pick(random, 255)));
    }
  }
  return indexed;
}

// The same length, a byte changed where the reading through the index
// looks in any case: in the VENDOR line of a vendor that a function has.
std::string ChangedVendorLine(Random& random, std::string indexed, const Function& function) {
  const size_t at = indexed.find("VENDOR=" + Hex(function.vendor, 4) + "h");
  if (at == std::string::npos) return indexed;
  const size_t end = indexed.find('\r', at);
  const size_t place = at + Pick(random, static_cast<unsigned>(end - at));
  indexed[place] = "0Fh W:-x;"[Pick(random, 9)];
  return indexed;
}

// The first VENDOR line's number without its h, the list's length kept.
std::string BrokenFirstVendor(std::string indexed) {
  const size_t at = indexed.find("\nVENDOR=");
  if (at != std::string::npos && indexed[at + 12] == 'h') indexed[at + 12] = 'x';
  return indexed;
}

const Function& HighestVendor(const std::vector<Function>& functions) {
  const Function* highest = &functions.front();
  for (const Function& f : functions) {
    if (f.vendor > highest->vendor) highest = &f;
  }
  return *highest;
}

TEST(VendorListDifferential, IndexedLists) {
  Random random(35);
  std::vector<std::string> lists;
  std::vector<std::vector<Function>> named(2500);
  for (unsigned i = 0; i < named.size(); ++i) lists.push_back(UsualList(random, named[i]));
  const std::vector<std::string> indexed = Indexed(lists);
  unsigned taken = 0;
  for (unsigned i = 0; i < lists.size(); ++i) {
    if (indexed[i].empty()) continue;
    ++taken;
    ASSERT_EQ(indexed[i].compare(0, lists[i].size(), lists[i]), 0) << "the index follows the list unchanged";
    Case c;
    c.functions = FunctionsFor(random, named[i]);
    Vary(random, c);
    c.asProgramFile = true;
    c.failRead = 0;
    const std::string image = ProgramImage(random);
    c.list = image + indexed[i];
    if (!Agree(c, "indexed list " + std::to_string(i), true)) return;
    // The index no longer fits the list: the list is read whole.
    c.list = image + StaleIndex(random, indexed[i], lists[i].size());
    if (!Agree(c, "indexed list " + std::to_string(i) + " with a stale index", true)) return;
    if (!c.functions.empty()) {
      c.list = image + ChangedVendorLine(random, indexed[i], c.functions[Pick(random, c.functions.size())]);
      if (!Agree(c, "indexed list " + std::to_string(i) + " with a vendor line changed", true)) return;
      // The last vendor's: the spans of the others are applied by then.
      const std::string changed = ChangedVendorLine(random, indexed[i], HighestVendor(c.functions));
      c.list = image + changed;
      if (!Agree(c, "indexed list " + std::to_string(i) + " with the last vendor line changed", true)) return;
      // And the first group's number broken, which the reading through the
      // index passes over when no function has its vendor: the change of
      // the last vendor's line makes the index unfit, and the list read
      // whole then ends at the first group, before any name.
      c.list = image + BrokenFirstVendor(changed);
      if (changed != indexed[i] &&
          !Agree(c, "indexed list " + std::to_string(i) + " with its first vendor broken", true)) {
        return;
      }
    }
  }
  // Most of the lists have the usual form; the family must test the index.
  ASSERT_GT(taken, lists.size() / 2) << "the indexer took " << taken << " of " << lists.size() << " lists";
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

// Tables that ALL grew, of up to thousands of functions, some of them
// absent: the records of a vendor are found through the index of the
// table, which is sorted another way when it is large. The reader before
// holds at most 129 functions, so it runs on one function of each kind;
// each function of the grown table must end as its kind did there. Every
// other list is one in the usual form with its index, in the program file.
TEST(VendorListDifferential, GrownTables) {
  Random random(4000);
  static const uint8_t kRevisions[] = {0x00, 0x12, 0xF0};
  std::vector<std::string> usual;
  std::vector<std::vector<Function>> named(20);
  for (unsigned i = 0; i < 20; ++i) usual.push_back(UsualList(random, named[i]));
  const std::vector<std::string> indexed = Indexed(usual);
  for (unsigned i = 0; i < 40; ++i) {
    Case grown;
    grown.list = GeneratedList(random);
    Vary(random, grown);
    grown.failRead = 0;
    const bool withIndex = i % 2 == 1 && !indexed[i / 2].empty();
    if (withIndex) {
      grown.list = ProgramImage(random) + indexed[i / 2];
      grown.asProgramFile = true;
    }
    Case kinds = grown;
    std::vector<std::string> kindOf;  // per function of the grown table
    const unsigned count = kTableSlots + Pick(random, i < 30 ? 600 : 3900);
    for (unsigned f = 0; f < count; ++f) {
      Function function{kVendors[Pick(random, std::size(kVendors))], kDevices[Pick(random, std::size(kDevices))],
                        kRevisions[Pick(random, std::size(kRevisions))], Chance(random, 95)};
      const std::vector<Function>& names = named[i / 2];
      if (withIndex && !names.empty() && Chance(random, 80)) {
        // One of a few the list names, so that the kinds stay below 129.
        const Function& n = names[Pick(random, names.size() < 6 ? names.size() : 6)];
        function.vendor = n.vendor;
        function.device = n.device;
      }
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
    ASSERT_LT(kinds.functions.size(), kTableSlots) << "the reader before holds no more";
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
    if (!withIndex) {
      ASSERT_EQ(now.blockReads, before.blockReads) << "grown table " << i;
    }
    ASSERT_EQ(now.records, expected) << "grown table " << i << " of " << count << " functions";
  }
}

// The delivered list as the build appends it to the program, with its
// index: functions from anywhere in it, deep in the large groups too (whose
// later spans the index must find by their device IDs); and the same with
// a stale index or a vendor line changed.
TEST(VendorListDifferential, DeliveredListThroughItsIndex) {
  const std::string list = DeliveredList();
  const std::string indexed = Indexed({list}).front();
  ASSERT_FALSE(indexed.empty()) << "the indexer refused the delivered list";
  Random random(2026);
  for (unsigned i = 0; i < 48; ++i) {
    Case c;
    c.functions = DeliveredFunctions(random, list);
    for (unsigned f = Pick(random, 12); f-- > 0;) {
      const size_t deviceAt = list.find("\n DEVICE=", Pick(random, static_cast<unsigned>(list.size())));
      if (deviceAt == std::string::npos) continue;
      const size_t vendorAt = list.rfind("\nVENDOR=", deviceAt);
      c.functions.push_back({static_cast<uint16_t>(std::stoul(list.substr(vendorAt + 8, 4), nullptr, 16)),
                             static_cast<uint16_t>(std::stoul(list.substr(deviceAt + 9, 4), nullptr, 16)),
                             static_cast<uint8_t>(Pick(random, 256))});
    }
    Vary(random, c);
    c.asProgramFile = true;
    c.failRead = 0;
    const std::string image = ProgramImage(random);
    const bool stale = i % 4 == 3;
    c.list = image + (!stale       ? indexed
                      : i % 8 == 3 ? StaleIndex(random, indexed, list.size())
                                   : ChangedVendorLine(random, indexed, HighestVendor(c.functions)));
    if (!Agree(c, "delivered list with its index " + std::to_string(i), true, !stale)) return;
  }
}

}  // namespace
}  // namespace ferro
