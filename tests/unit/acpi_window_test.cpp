// FERRO.EXE's search for the memory-mapped configuration window, on made-up
// ACPI tables in a made-up memory: where the root pointer is looked for,
// which root table is taken, every checksum and length, and the allocation
// entries of the MCFG.
#include "platform/dos/acpi_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ferro {
namespace {

using dos::EcamWindows;
using dos::WindowSearch;

using Bytes = std::vector<uint8_t>;

// Memory of zeros with blocks placed in it; reads at or above failFrom fail
// (as a BIOS block move that is refused).
class FakeMemory {
 public:
  void Place(uint32_t address, const Bytes& bytes) { blocks_[address] = bytes; }
  uint64_t failFrom = 0x100000000ull;  // all of the 4 GB reads
  unsigned reads = 0;

  bool Read(uint32_t address, uint8_t* bytes, unsigned count) {
    ++reads;
    EXPECT_LE(count, 64u);
    if (uint64_t{address} + count > failFrom) return false;
    std::memset(bytes, 0, count);
    for (const auto& [at, block] : blocks_) {
      for (unsigned i = 0; i < count; ++i) {
        const uint64_t a = uint64_t{address} + i;
        if (a >= at && a < at + block.size()) bytes[i] = block[static_cast<size_t>(a - at)];
      }
    }
    return true;
  }

 private:
  std::map<uint32_t, Bytes> blocks_;
};

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void Put64(Bytes& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Sets the byte at at so that the bytes [0, length) sum to 0.
void Checksum(Bytes& b, size_t at, size_t length) {
  b[at] = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  b[at] = static_cast<uint8_t>(-sum);
}

// An ACPI table: the 36-byte header with its length and checksum, then body.
Bytes Table(const char* signature, const Bytes& body) {
  Bytes t(36, 0);
  std::memcpy(t.data(), signature, 4);
  t.insert(t.end(), body.begin(), body.end());
  Put32(t, 4, static_cast<uint32_t>(t.size()));
  t[8] = 1;
  std::memcpy(t.data() + 10, "FERRO ", 6);
  Checksum(t, 9, t.size());
  return t;
}

Bytes Rsdt(const std::vector<uint32_t>& tables) {
  Bytes body(4 * tables.size());
  for (size_t i = 0; i < tables.size(); ++i) Put32(body, 4 * i, tables[i]);
  return Table("RSDT", body);
}

Bytes Xsdt(const std::vector<uint64_t>& tables) {
  Bytes body(8 * tables.size());
  for (size_t i = 0; i < tables.size(); ++i) Put64(body, 8 * i, tables[i]);
  return Table("XSDT", body);
}

struct Allocation {
  uint64_t base;
  uint16_t segment;
  uint8_t first, last;
};

Bytes Mcfg(const std::vector<Allocation>& entries) {
  Bytes body(8, 0);
  for (const Allocation& e : entries) {
    Bytes entry(16, 0);
    Put64(entry, 0, e.base);
    entry[8] = static_cast<uint8_t>(e.segment);
    entry[9] = static_cast<uint8_t>(e.segment >> 8);
    entry[10] = e.first;
    entry[11] = e.last;
    body.insert(body.end(), entry.begin(), entry.end());
  }
  return Table("MCFG", body);
}

// A root pointer of revision 0 (20 bytes) or 2 (36, with the XSDT).
Bytes Rsdp(uint8_t revision, uint32_t rsdt, uint64_t xsdt = 0) {
  Bytes p(revision >= 2 ? 36 : 20, 0);
  std::memcpy(p.data(), "RSD PTR ", 8);
  std::memcpy(p.data() + 9, "FERRO ", 6);
  p[15] = revision;
  Put32(p, 16, rsdt);
  if (revision >= 2) {
    Put32(p, 20, 36);
    Put64(p, 24, xsdt);
  }
  Checksum(p, 8, 20);
  if (revision >= 2) Checksum(p, 32, 36);
  return p;
}

constexpr uint32_t kRsdt = 0x7FFE0000;
constexpr uint32_t kXsdt = 0x7FFE1000;
constexpr uint32_t kMcfg = 0x7FFE2000;
constexpr uint32_t kOtherMcfg = 0x7FFE3000;
constexpr uint32_t kFacp = 0x7FFE4000;
constexpr uint32_t kEbdaSegment = 0x9FC0;

// QEMU q35's tables: the root pointer at F5AE0h, an RSDT naming a FACP and
// the MCFG, one window for buses 00-FF at B0000000h.
FakeMemory Q35() {
  FakeMemory m;
  m.Place(0xF5AE0, Rsdp(0, kRsdt));
  m.Place(kRsdt, Rsdt({kFacp, kMcfg}));
  m.Place(kFacp, Table("FACP", Bytes(20, 0x11)));
  m.Place(kMcfg, Mcfg({{0xB0000000, 0, 0x00, 0xFF}}));
  return m;
}

Bytes Segment(uint16_t segment) { return {static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)}; }

WindowSearch Search(FakeMemory& m, EcamWindows& windows) { return dos::FindEcamWindows(m, windows); }

TEST(AcpiWindow, QemuQ35sTablesGiveOneWindowForEveryBus) {
  FakeMemory m = Q35();
  EcamWindows w;
  ASSERT_EQ(Search(m, w), WindowSearch::Found);
  ASSERT_EQ(w.count, 1u);
  uint32_t address = 0;
  ASSERT_TRUE(w.Address(0x00, 0x00, 0, address));
  EXPECT_EQ(address, 0xB0000000u);
  ASSERT_TRUE(w.Address(0x01, 0x02, 3, address));
  EXPECT_EQ(address, 0xB0000000u + (1u << 20) + (2u << 15) + (3u << 12));
  ASSERT_TRUE(w.Address(0xFF, 0x1F, 7, address));
  EXPECT_EQ(address, 0xBFFFF000u);
}

TEST(AcpiWindow, EachFaultOfTheTablesGivesItsReason) {
  struct Case {
    const char* name;
    void (*change)(FakeMemory&);
    WindowSearch result;
  };
  const Case cases[] = {
      {"no root pointer", [](FakeMemory& m) { m.Place(0xF5AE0, Bytes(20, 0)); }, WindowSearch::NoRsdp},
      {"a root pointer off a 16-byte boundary",
       [](FakeMemory& m) {
         m.Place(0xF5AE0, Bytes(20, 0));
         m.Place(0xF5AE8, Rsdp(0, kRsdt));
       },
       WindowSearch::NoRsdp},
      {"the root pointer's checksum",
       [](FakeMemory& m) {
         Bytes p = Rsdp(0, kRsdt);
         ++p[8];
         m.Place(0xF5AE0, p);
       },
       WindowSearch::BadRsdp},
      {"the extended checksum of a revision-2 pointer",
       [](FakeMemory& m) {
         Bytes p = Rsdp(2, kRsdt, kXsdt);
         ++p[32];
         m.Place(0xF5AE0, p);
       },
       WindowSearch::BadRsdp},
      {"a pointer without a root table", [](FakeMemory& m) { m.Place(0xF5AE0, Rsdp(0, 0)); },
       WindowSearch::NoRootTable},
      {"the RSDT's checksum",
       [](FakeMemory& m) {
         Bytes t = Rsdt({kFacp, kMcfg});
         ++t[9];
         m.Place(kRsdt, t);
       },
       WindowSearch::BadRootTable},
      {"an RSDT shorter than its header",
       [](FakeMemory& m) {
         Bytes t = Rsdt({});
         Put32(t, 4, 20);
         Checksum(t, 9, 20);
         m.Place(kRsdt, t);
       },
       WindowSearch::BadRootTable},
      {"an RSDT longer than any",
       [](FakeMemory& m) {
         Bytes t = Rsdt({kFacp, kMcfg});
         Put32(t, 4, 0xFFFFFFF0u);
         m.Place(kRsdt, t);
       },
       WindowSearch::BadRootTable},
      {"the root pointer naming a table of another signature",
       [](FakeMemory& m) { m.Place(kRsdt, Table("XSDT", Bytes(8, 0))); }, WindowSearch::BadRootTable},
      {"no MCFG", [](FakeMemory& m) { m.Place(kRsdt, Rsdt({kFacp})); }, WindowSearch::NoMcfg},
      {"the MCFG's checksum",
       [](FakeMemory& m) {
         Bytes t = Mcfg({{0xB0000000, 0, 0x00, 0xFF}});
         ++t[44];
         m.Place(kMcfg, t);
       },
       WindowSearch::BadMcfg},
      {"an MCFG cut short before its entries",
       [](FakeMemory& m) {
         Bytes t = Table("MCFG", Bytes(4, 0));
         m.Place(kMcfg, t);
       },
       WindowSearch::BadMcfg},
      {"an MCFG of segment 1 only",
       [](FakeMemory& m) {
         m.Place(kMcfg, Mcfg({{0xB0000000, 1, 0x00, 0xFF}}));
       },
       WindowSearch::NoSegmentZero},
      {"an MCFG without entries", [](FakeMemory& m) { m.Place(kMcfg, Mcfg({})); }, WindowSearch::NoSegmentZero},
      {"an entry whose last bus is below its first",
       [](FakeMemory& m) {
         m.Place(kMcfg, Mcfg({{0xB0000000, 0, 0x10, 0x0F}}));
       },
       WindowSearch::NoSegmentZero},
      {"a window above 4 GB",
       [](FakeMemory& m) {
         m.Place(kMcfg, Mcfg({{0x400000000ull, 0, 0x00, 0xFF}}));
       },
       WindowSearch::WindowAbove4Gb},
      {"a window that runs past 4 GB",
       [](FakeMemory& m) {
         m.Place(kMcfg, Mcfg({{0xF8000000, 0, 0x00, 0xFF}}));
       },
       WindowSearch::WindowAbove4Gb},
      {"memory above 1 MB that cannot be read", [](FakeMemory& m) { m.failFrom = 0x100000; },
       WindowSearch::MemoryUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m = Q35();
    c.change(m);
    EcamWindows w;
    EXPECT_EQ(Search(m, w), c.result);
    EXPECT_EQ(w.count, 0u);
    EXPECT_FALSE(dos::WindowSearchText(c.result).Empty());
  }
}

TEST(AcpiWindow, TheRootPointerIsTakenFromTheEbdasFirstKilobyteBeforeTheBiosArea) {
  // The EBDA's pointer names an RSDT without MCFG, the BIOS area's the
  // sound one: the EBDA's is taken.
  FakeMemory m = Q35();
  m.Place(0x40E, Segment(kEbdaSegment));
  m.Place(kEbdaSegment * 16 + 0x3F0, Rsdp(0, kXsdt));
  m.Place(kXsdt, Rsdt({kFacp}));
  EcamWindows w;
  EXPECT_EQ(Search(m, w), WindowSearch::NoMcfg);

  // One at 1 KB into the EBDA is not looked for there.
  FakeMemory beyond = Q35();
  beyond.Place(0x40E, Segment(kEbdaSegment));
  beyond.Place(kEbdaSegment * 16 + 0x400, Rsdp(0, kXsdt));
  beyond.Place(kXsdt, Rsdt({kFacp}));
  EXPECT_EQ(Search(beyond, w), WindowSearch::Found);

  // A bad pointer before a sound one is passed over.
  FakeMemory bad = Q35();
  Bytes broken = Rsdp(0, kXsdt);
  ++broken[9];
  bad.Place(0xE0000, broken);
  EXPECT_EQ(Search(bad, w), WindowSearch::Found);
}

TEST(AcpiWindow, TheXsdtIsTakenWhereThePointerGivesOneBelow4Gb) {
  // The RSDT names no MCFG, the XSDT names one.
  auto machine = [](uint64_t xsdt) {
    FakeMemory m;
    m.Place(0xF5AE0, Rsdp(2, kRsdt, xsdt));
    m.Place(kRsdt, Rsdt({kFacp}));
    m.Place(kXsdt, Xsdt({kFacp, kMcfg}));
    m.Place(kFacp, Table("FACP", Bytes(20, 0x11)));
    m.Place(kMcfg, Mcfg({{0xE0000000, 0, 0x00, 0x3F}}));
    return m;
  };
  FakeMemory below = machine(kXsdt);
  EcamWindows w;
  EXPECT_EQ(Search(below, w), WindowSearch::Found);

  // An XSDT above 4 GB: the RSDT is taken.
  FakeMemory above = machine(0x100000000ull + kXsdt);
  EXPECT_EQ(Search(above, w), WindowSearch::NoMcfg);
  above.Place(kRsdt, Rsdt({kFacp, kOtherMcfg}));
  above.Place(kOtherMcfg, Mcfg({{0xB0000000, 0, 0x00, 0xFF}}));
  EXPECT_EQ(Search(above, w), WindowSearch::Found);
  EXPECT_EQ(w.ranges[0].base, 0xB0000000u);

  // An XSDT entry above 4 GB is passed over.
  FakeMemory entry = machine(kXsdt);
  entry.Place(kXsdt, Xsdt({kFacp, 0x100000000ull + kMcfg}));
  EXPECT_EQ(Search(entry, w), WindowSearch::NoMcfg);
}

// A table or window whose last byte is FFFFFFFFh lies below 4 GB and is
// taken; one that reaches a byte further is not.
TEST(AcpiWindow, WhatEndsExactlyAt4GbLiesBelowIt) {
  constexpr uint64_t k4Gb = 0x100000000ull;
  const Bytes mcfg = Mcfg({{0xB0000000, 0, 0x00, 0xFF}});
  const Bytes xsdt = Xsdt({kFacp, kMcfg});
  const uint32_t mcfgAtTop = static_cast<uint32_t>(k4Gb - mcfg.size());
  const uint32_t xsdtAtTop = static_cast<uint32_t>(k4Gb - xsdt.size());
  struct Case {
    const char* name;
    uint32_t rsdtNames;  // the RSDT's MCFG entry
    uint32_t mcfgAt;
    uint64_t xsdtAt;  // 0: the root pointer has revision 0
    uint64_t windowBase;
    WindowSearch result;
  };
  const Case cases[] = {
      {"an MCFG whose last byte is FFFFFFFFh", mcfgAtTop, mcfgAtTop, 0, 0xB0000000, WindowSearch::Found},
      {"an MCFG one byte higher", mcfgAtTop + 1, mcfgAtTop + 1, 0, 0xB0000000, WindowSearch::BadMcfg},
      {"an XSDT whose last byte is FFFFFFFFh", kFacp, kMcfg, xsdtAtTop, 0xB0000000, WindowSearch::Found},
      {"an XSDT one byte higher", kFacp, kMcfg, xsdtAtTop + 1, 0xB0000000, WindowSearch::BadRootTable},
      {"a window for buses 00-FF that ends at 4 GB", kMcfg, kMcfg, 0, 0xF0000000, WindowSearch::Found},
      {"one that ends a megabyte higher", kMcfg, kMcfg, 0, 0xF0100000, WindowSearch::WindowAbove4Gb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.Place(0xF5AE0, c.xsdtAt != 0 ? Rsdp(2, kRsdt, c.xsdtAt) : Rsdp(0, kRsdt));
    m.Place(kRsdt, Rsdt({kFacp, c.rsdtNames}));
    m.Place(kFacp, Table("FACP", Bytes(20, 0x11)));
    if (c.xsdtAt != 0) m.Place(static_cast<uint32_t>(c.xsdtAt), xsdt);
    m.Place(c.mcfgAt, Mcfg({{c.windowBase, 0, 0x00, 0xFF}}));
    EcamWindows w;
    ASSERT_EQ(Search(m, w), c.result);
    if (c.result != WindowSearch::Found) continue;
    ASSERT_EQ(w.count, 1u);
    EXPECT_EQ(w.ranges[0].base, c.windowBase);
  }
}

TEST(AcpiWindow, TwoAllocationEntriesAndABusRangeThatLeavesBusesOut) {
  FakeMemory m = Q35();
  m.Place(kMcfg, Mcfg({{0xB0000000, 0, 0x00, 0x3F},
                       {0xD0000000, 1, 0x00, 0xFF},  // another segment
                       {0xC0000000, 0, 0x80, 0x9F}}));
  EcamWindows w;
  ASSERT_EQ(Search(m, w), WindowSearch::Found);
  EXPECT_EQ(w.count, 2u);
  struct Case {
    uint8_t bus, device, function;
    bool covered;
    uint32_t address;
  };
  const Case cases[] = {
      {0x00, 0, 0, true, 0xB0000000u},
      {0x3F, 0x1F, 7, true, 0xB0000000u + (0x3Fu << 20) + (0x1Fu << 15) + (7u << 12)},
      {0x40, 0, 0, false, 0},
      {0x7F, 0, 0, false, 0},
      {0x80, 0, 0, true, 0xC0000000u},
      {0x81, 2, 1, true, 0xC0000000u + (1u << 20) + (2u << 15) + (1u << 12)},
      {0x9F, 0, 0, true, 0xC0000000u + (0x1Fu << 20)},
      {0xA0, 0, 0, false, 0},
      {0xFF, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 0;
    EXPECT_EQ(w.Address(c.bus, c.device, c.function, address), c.covered) << std::hex << int{c.bus};
    if (c.covered) {
      EXPECT_EQ(address, c.address) << std::hex << int{c.bus};
    }
  }
}

}  // namespace
}  // namespace ferro
