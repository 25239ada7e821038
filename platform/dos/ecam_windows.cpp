// The windows found: the address of a function in them, and the search's
// outcomes in words.
#include "platform/dos/ecam_windows.h"

#include "text/name_table.h"

namespace ferro::dos {

bool EcamWindows::Address(uint8_t bus, uint8_t device, uint8_t function, uint32_t& address) const {
  for (unsigned i = 0; i < count; ++i) {
    const EcamRange& range = ranges[i];
    if (bus < range.firstBus || bus > range.lastBus) continue;
    address = range.base + (static_cast<uint32_t>(bus - range.firstBus) << 20) +
              (static_cast<uint32_t>(device & 0x1F) << 15) + (static_cast<uint32_t>(function & 0x07) << 12);
    return true;
  }
  return false;
}

namespace {

constexpr uint16_t Key(WindowSearch result) { return static_cast<uint16_t>(result); }

FERRO_NAME_TABLE(kSearchTexts, {Key(WindowSearch::Found), "window found"}, {Key(WindowSearch::NoRsdp), "no ACPI RSDP"},
                 {Key(WindowSearch::BadRsdp), "bad ACPI RSDP checksum"},
                 {Key(WindowSearch::NoRootTable), "no ACPI RSDT or XSDT below 4 GB"},
                 {Key(WindowSearch::BadRootTable), "bad ACPI RSDT or XSDT"},
                 {Key(WindowSearch::NoMcfg), "no ACPI MCFG table"}, {Key(WindowSearch::BadMcfg), "bad ACPI MCFG table"},
                 {Key(WindowSearch::NoSegmentZero), "no MCFG window for PCI segment 0"},
                 {Key(WindowSearch::WindowAbove4Gb), "MCFG window above 4 GB"},
                 {Key(WindowSearch::MemoryUnreadable), "ACPI tables unreadable"});

}  // namespace

FarText WindowSearchText(WindowSearch result) { return kSearchTexts.NameOr(Key(result), FERRO_FAR("")); }

}  // namespace ferro::dos
