// The address windows of PCI-to-PCI and CardBus bridges, decoded from the
// registers of their headers.
#include "report/tree_windows.h"

#include "pci/pci_registers.h"
#include "text/bytes.h"
#include "text/far_text.h"

namespace ferro {

namespace {

// Type 1 (PCI-to-PCI bridge) window registers.
constexpr uint8_t kIoBaseOffset = 0x1C;
constexpr uint8_t kIoLimitOffset = 0x1D;
constexpr uint8_t kMemoryBaseOffset = 0x20;
constexpr uint8_t kMemoryLimitOffset = 0x22;
constexpr uint8_t kPrefetchableBaseOffset = 0x24;
constexpr uint8_t kPrefetchableLimitOffset = 0x26;
constexpr uint8_t kPrefetchableBaseUpperOffset = 0x28;
constexpr uint8_t kPrefetchableLimitUpperOffset = 0x2C;
constexpr uint8_t kIoBaseUpperOffset = 0x30;
constexpr uint8_t kIoLimitUpperOffset = 0x32;
constexpr uint8_t kRangeTypeMask = 0x0F;
constexpr uint8_t kIoRange16 = 0x00;
constexpr uint8_t kIoRange32 = 0x01;
constexpr uint8_t kPrefetchableRange32 = 0x00;
constexpr uint8_t kPrefetchableRange64 = 0x01;
// I/O windows are 4 KB granular, memory windows 1 MB.
constexpr uint32_t kIoWindowLowBits = 0x0FFF;
constexpr uint32_t kMemoryWindowLowBits = 0x000FFFFF;

// Type 2 (CardBus bridge) window registers: two memory windows, then two
// I/O windows, each a base and a limit dword.
constexpr uint8_t kCardBusMemoryBase0Offset = 0x1C;
constexpr uint8_t kCardBusIoBase0Offset = 0x2C;
constexpr uint8_t kCardBusWindowStride = 8;
constexpr uint8_t kCardBusControlOffset = 0x3E;
constexpr uint16_t kCardBusPrefetchMemory0 = 0x0100;  // memory window 1: the next bit
constexpr uint32_t kCardBusMemoryLowBits = 0x0FFF;
constexpr uint32_t kCardBusIoAddressMask = 0xFFFFFFFCu;
constexpr uint32_t kCardBusIoLowBits = 0x0003;

FERRO_FAR_TEXT(kIoText, "I/O ");
FERRO_FAR_TEXT(kMemoryText, "memory ");
FERRO_FAR_TEXT(kPrefetchableText, "prefetchable ");
FERRO_FAR_TEXT(kNoneText, "none");
FERRO_FAR_TEXT(kUnknownTypes, " (unknown range types ");

uint32_t Dword(const DeviceRecord& record, unsigned offset) { return LittleDword(record.configImage + offset); }

BridgeWindow Window(WindowKind kind, uint8_t baseType, uint8_t limitType) {
  BridgeWindow window{};
  window.kind = kind;
  window.baseType = baseType;
  window.limitType = limitType;
  return window;
}

BridgeWindow IoWindow(const DeviceRecord& record) {
  const uint8_t base = record.configImage[kIoBaseOffset];
  const uint8_t limit = record.configImage[kIoLimitOffset];
  BridgeWindow window = Window(WindowKind::Io, base & kRangeTypeMask, limit & kRangeTypeMask);
  window.typesKnown =
      window.baseType == window.limitType && (window.baseType == kIoRange16 || window.baseType == kIoRange32);
  window.digits = window.baseType == kIoRange32 ? 8 : 4;
  window.baseLow = static_cast<uint32_t>(base & 0xF0) << 8;
  window.limitLow = (static_cast<uint32_t>(limit & 0xF0) << 8) | kIoWindowLowBits;
  if (window.baseType == kIoRange32) {
    window.baseLow |= static_cast<uint32_t>(record.Word(kIoBaseUpperOffset)) << 16;
    window.limitLow |= static_cast<uint32_t>(record.Word(kIoLimitUpperOffset)) << 16;
  }
  return window;
}

BridgeWindow MemoryWindow(const DeviceRecord& record) {
  const uint16_t base = record.Word(kMemoryBaseOffset);
  const uint16_t limit = record.Word(kMemoryLimitOffset);
  BridgeWindow window = Window(WindowKind::Memory, base & kRangeTypeMask, limit & kRangeTypeMask);
  window.typesKnown = window.baseType == 0 && window.limitType == 0;
  window.digits = 8;
  window.baseLow = static_cast<uint32_t>(base & 0xFFF0) << 16;
  window.limitLow = (static_cast<uint32_t>(limit & 0xFFF0) << 16) | kMemoryWindowLowBits;
  return window;
}

BridgeWindow PrefetchableWindow(const DeviceRecord& record) {
  const uint16_t base = record.Word(kPrefetchableBaseOffset);
  const uint16_t limit = record.Word(kPrefetchableLimitOffset);
  BridgeWindow window = Window(WindowKind::Prefetchable, base & kRangeTypeMask, limit & kRangeTypeMask);
  window.typesKnown = window.baseType == window.limitType &&
                      (window.baseType == kPrefetchableRange32 || window.baseType == kPrefetchableRange64);
  window.digits = window.baseType == kPrefetchableRange64 ? 16 : 8;
  window.baseLow = static_cast<uint32_t>(base & 0xFFF0) << 16;
  window.limitLow = (static_cast<uint32_t>(limit & 0xFFF0) << 16) | kMemoryWindowLowBits;
  if (window.baseType == kPrefetchableRange64) {
    window.baseHigh = Dword(record, kPrefetchableBaseUpperOffset);
    window.limitHigh = Dword(record, kPrefetchableLimitUpperOffset);
  }
  return window;
}

BridgeWindow CardBusMemoryWindow(const DeviceRecord& record, unsigned index) {
  const unsigned offset = kCardBusMemoryBase0Offset + index * kCardBusWindowStride;
  const bool prefetchable = (record.Word(kCardBusControlOffset) & (kCardBusPrefetchMemory0 << index)) != 0;
  BridgeWindow window = Window(prefetchable ? WindowKind::Prefetchable : WindowKind::Memory, 0, 0);
  window.typesKnown = true;
  window.digits = 8;
  window.baseLow = Dword(record, offset) & ~kCardBusMemoryLowBits;
  window.limitLow = Dword(record, offset + 4) | kCardBusMemoryLowBits;
  return window;
}

// A CardBus I/O window is 16 bits wide unless its base register says 32.
BridgeWindow CardBusIoWindow(const DeviceRecord& record, unsigned index) {
  const unsigned offset = kCardBusIoBase0Offset + index * kCardBusWindowStride;
  uint32_t base = Dword(record, offset);
  uint32_t limit = Dword(record, offset + 4);
  if ((base & kIoRange32) == 0) {
    base &= 0xFFFF;
    limit &= 0xFFFF;
  }
  BridgeWindow window = Window(WindowKind::Io, 0, 0);
  window.typesKnown = true;
  window.digits = 8;
  window.baseLow = base & kCardBusIoAddressMask;
  window.limitLow = (limit & kCardBusIoAddressMask) | kCardBusIoLowBits;
  return window;
}

void AppendAddress(Line& out, uint32_t high, uint32_t low, unsigned digits) {
  if (digits > 8) {
    AppendHexDigits(out, high, digits - 8);
    digits = 8;
  }
  AppendHex(out, low, digits);
}

}  // namespace

BridgeWindows DecodeBridgeWindows(const DeviceRecord& record) {
  BridgeWindows result{};
  switch (record.configImage[kHeaderTypeOffset] & kHeaderLayoutMask) {
    case kHeaderBridge:
      result.windows[result.count++] = IoWindow(record);
      result.windows[result.count++] = MemoryWindow(record);
      result.windows[result.count++] = PrefetchableWindow(record);
      break;
    case kHeaderCardBus:
      result.windows[result.count++] = CardBusMemoryWindow(record, 0);
      result.windows[result.count++] = CardBusMemoryWindow(record, 1);
      result.windows[result.count++] = CardBusIoWindow(record, 0);
      result.windows[result.count++] = CardBusIoWindow(record, 1);
      break;
    default:
      break;
  }
  return result;
}

void AppendWindowText(const BridgeWindow& window, Line& out) {
  switch (window.kind) {
    case WindowKind::Io:
      out.Append(kIoText);
      break;
    case WindowKind::Memory:
      out.Append(kMemoryText);
      break;
    case WindowKind::Prefetchable:
      out.Append(kPrefetchableText);
      break;
  }
  if (!window.typesKnown) {
    out.Append(kNoneText);
    out.Append(kUnknownTypes);
    AppendHex(out, window.baseType, 1);
    out.Append('/');
    AppendHex(out, window.limitType, 1);
    out.Append(')');
    return;
  }
  if (!window.Open()) {
    out.Append(kNoneText);
    return;
  }
  AppendAddress(out, window.baseHigh, window.baseLow, window.digits);
  out.Append('-');
  AppendAddress(out, window.limitHigh, window.limitLow, window.digits);
}

}  // namespace ferro
