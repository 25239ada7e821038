// ACPIWIN: FERRO.EXE's search for the memory-mapped configuration window
// (acpi_window.h), built as FERRO.EXE builds it, on made-up ACPI tables in a
// made-up memory: tables and windows that end at the very top of the 4 GB a
// real-mode program reaches, where no emulator's BIOS puts them. One line
// per case on standard output: its name, the search's result by its name
// in acpi_window.h and, when a window was found, its base.

#include "platform/dos/acpi_window.h"
#include "platform/dos/dos_platform.h"

namespace {

using ferro::dos::EcamWindows;
using ferro::dos::FindEcamWindows;
using ferro::dos::WindowSearch;

ferro::dos::DosSystem g_system;

constexpr uint32_t kRsdpAt = 0xF5AE0;
constexpr uint32_t kRsdtAt = 0x7FFE0000;
constexpr uint32_t kXsdtAt = 0x7FFE1000;
constexpr uint32_t kMcfgAt = 0x7FFE2000;
constexpr uint32_t kFacpAt = 0x7FFE4000;
constexpr unsigned kMcfgLength = 60;  // the header, 8 reserved bytes, one entry
constexpr unsigned kXsdtLength = 52;  // the header and two entries
constexpr uint32_t kTop = 0xFFFFFFFFu;

void Put32(uint8_t* b, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Copy(uint8_t* to, const char* text, unsigned count) {
  for (unsigned i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(text[i]);
}

// Sets the byte at `at` so that bytes [0, length) sum to 0.
void Checksum(uint8_t* b, unsigned at, unsigned length) {
  b[at] = 0;
  uint8_t sum = 0;
  for (unsigned i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[at] = static_cast<uint8_t>(-sum);
}

// An ACPI table's header of length bytes; the body is the caller's.
void Header(uint8_t* t, const char* signature, unsigned length) {
  for (unsigned i = 0; i < length; ++i) t[i] = 0;
  Copy(t, signature, 4);
  Put32(t + 4, length);
  t[8] = 1;
  Copy(t + 10, "FERRO ", 6);
}

struct Tables {
  uint8_t rsdp[36];
  uint8_t rsdt[44];
  uint8_t xsdt[kXsdtLength];
  uint8_t facp[56];
  uint8_t mcfg[kMcfgLength];
};

// A root pointer of revision 0 naming the RSDT, or of revision 2 naming the
// XSDT at xsdt too; an RSDT naming the FACP and the MCFG at mcfg; an XSDT
// naming the FACP and the MCFG below; an MCFG with one window for buses
// 00-FF at base.
void Build(Tables& t, uint32_t mcfg, uint32_t xsdt, uint32_t base) {
  for (uint8_t& b : t.rsdp) b = 0;
  Copy(t.rsdp, "RSD PTR ", 8);
  Copy(t.rsdp + 9, "FERRO ", 6);
  t.rsdp[15] = xsdt != 0 ? 2 : 0;
  Put32(t.rsdp + 16, kRsdtAt);
  if (xsdt != 0) {
    Put32(t.rsdp + 20, 36);
    Put32(t.rsdp + 24, xsdt);
  }
  Checksum(t.rsdp, 8, 20);
  if (xsdt != 0) Checksum(t.rsdp, 32, 36);

  Header(t.rsdt, "RSDT", sizeof t.rsdt);
  Put32(t.rsdt + 36, kFacpAt);
  Put32(t.rsdt + 40, mcfg);
  Checksum(t.rsdt, 9, sizeof t.rsdt);

  Header(t.xsdt, "XSDT", sizeof t.xsdt);
  Put32(t.xsdt + 36, kFacpAt);
  Put32(t.xsdt + 44, kMcfgAt);
  Checksum(t.xsdt, 9, sizeof t.xsdt);

  Header(t.facp, "FACP", sizeof t.facp);
  Checksum(t.facp, 9, sizeof t.facp);

  Header(t.mcfg, "MCFG", sizeof t.mcfg);
  Put32(t.mcfg + 44, base);
  t.mcfg[55] = 0xFF;  // buses 00-FF of segment 0
  Checksum(t.mcfg, 9, sizeof t.mcfg);
}

// Memory of zeros with the tables placed in it; every address below 4 GB
// reads, and a read that would run past the top fails.
class MadeUpMemory {
 public:
  static constexpr unsigned kMaxBlocks = 5;
  void Place(uint32_t address, const uint8_t* bytes, unsigned size) { blocks_[count_++] = Block{address, bytes, size}; }
  bool Read(uint32_t address, uint8_t* bytes, unsigned count) {
    if (count > 0 && count - 1 > kTop - address) return false;
    for (unsigned i = 0; i < count; ++i) {
      const uint32_t at = address + i;
      bytes[i] = 0;
      for (unsigned b = 0; b < count_; ++b) {
        const Block& block = blocks_[b];
        if (at >= block.address && at - block.address < block.size) bytes[i] = block.bytes[at - block.address];
      }
    }
    return true;
  }

 private:
  struct Block {
    uint32_t address;
    const uint8_t* bytes;
    unsigned size;
  };
  Block blocks_[kMaxBlocks];
  unsigned count_ = 0;
};

void Write(const char* text) {
  unsigned length = 0;
  while (text[length] != '\0') ++length;
  if (!g_system.WriteStandardOutput(text, length)) g_system.FailIo(ferro::IoError::OutputWrite);
}

void WriteHex(uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[10];
  for (unsigned i = 0; i < 8; ++i) text[i] = kDigits[(value >> (28 - 4 * i)) & 0x0F];
  text[8] = 'h';
  text[9] = '\0';
  Write(text);
}

// The results by their names in acpi_window.h.
const char* ResultName(WindowSearch result) {
  switch (result) {
    case WindowSearch::Found:
      return "Found";
    case WindowSearch::NoRsdp:
      return "NoRsdp";
    case WindowSearch::BadRsdp:
      return "BadRsdp";
    case WindowSearch::NoRootTable:
      return "NoRootTable";
    case WindowSearch::BadRootTable:
      return "BadRootTable";
    case WindowSearch::NoMcfg:
      return "NoMcfg";
    case WindowSearch::BadMcfg:
      return "BadMcfg";
    case WindowSearch::NoSegmentZero:
      return "NoSegmentZero";
    case WindowSearch::WindowAbove4Gb:
      return "WindowAbove4Gb";
    case WindowSearch::MemoryUnreadable:
      return "MemoryUnreadable";
  }
  return "?";
}

struct Case {
  const char* name;
  uint32_t mcfg;  // where the MCFG lies and the RSDT names it
  uint32_t xsdt;  // where the XSDT lies, 0 for none
  uint32_t base;  // the window's base
};

// The tables of a case lie where it says; the XSDT names the MCFG at
// kMcfgAt.
constexpr Case kCases[] = {
    {"an MCFG whose last byte is FFFFFFFFh", kTop - kMcfgLength + 1, 0, 0xB0000000},
    {"an MCFG one byte higher", kTop - kMcfgLength + 2, 0, 0xB0000000},
    {"an XSDT whose last byte is FFFFFFFFh", kMcfgAt, kTop - kXsdtLength + 1, 0xB0000000},
    {"an XSDT one byte higher", kMcfgAt, kTop - kXsdtLength + 2, 0xB0000000},
    {"a window for buses 00-FF that ends at 4 GB", kMcfgAt, 0, 0xF0000000},
    {"one that ends a megabyte higher", kMcfgAt, 0, 0xF0100000},
};

Tables g_tables;

}  // namespace

extern "C" int ferro_dos_main() {
  for (const Case& c : kCases) {
    Build(g_tables, c.mcfg, c.xsdt, c.base);
    MadeUpMemory memory;
    memory.Place(kRsdpAt, g_tables.rsdp, sizeof g_tables.rsdp);
    memory.Place(kRsdtAt, g_tables.rsdt, sizeof g_tables.rsdt);
    memory.Place(kFacpAt, g_tables.facp, sizeof g_tables.facp);
    memory.Place(c.mcfg, g_tables.mcfg, sizeof g_tables.mcfg);
    if (c.xsdt != 0) memory.Place(c.xsdt, g_tables.xsdt, sizeof g_tables.xsdt);
    EcamWindows windows;
    const WindowSearch result = FindEcamWindows(memory, windows);
    Write(c.name);
    Write(": ");
    Write(ResultName(result));
    if (result == WindowSearch::Found) {
      Write(", window at ");
      WriteHex(windows.ranges[0].base);
    }
    Write("\r\n");
  }
  g_system.Exit(0);
}
