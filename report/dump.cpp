// The dump's bytes collect in a static buffer and leave in 1 KB pieces, each write checked as it is made.
#include "report/dump.h"

#include "pci/extended_space.h"
#include "pci/pci_registers.h"
#include "text/bytes.h"
#include "text/far_text.h"
#include "text/hex.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kBusNumber, "Bus=");
FERRO_FAR_TEXT(kDeviceNumber, "h, Device=");
FERRO_FAR_TEXT(kFunctionNumber, "h, Function=");
FERRO_FAR_TEXT(kVendorId, "Vendor=");
FERRO_FAR_TEXT(kDeviceId, "Device=");
FERRO_FAR_TEXT(kNameIndent, "  ");
FERRO_FAR_TEXT(kItemEquals, " = ");
FERRO_FAR_TEXT(kItemSeparator, "  ");
constexpr char kLineEnd[] = "\r\n";

constexpr unsigned kImageBytes = 256;
constexpr unsigned kItemsPerRow = 8;
constexpr unsigned kEmptyLinesAfterImage = 2;

// The dump is written in pieces of this size: a few hundred writes for a
// full table instead of one for every line. The buffer lives on the stack
// while the dump is written, at a depth far above the deepest call chain
// (FERRO.EXE's build checks the bound), so that the data segment keeps the
// room for the device records.
constexpr unsigned kDumpBufferSize = 1024;

// Where the blocks go: the created file, or standard output, which is never
// closed. Bytes are collected in the buffer and handed over when it is full
// and at the close; each write is checked as it is made.
class DumpTarget {
 public:
  DumpTarget(System& system, char* buffer) : system_(system), dumpBuffer(buffer) {}

  void Open(const FileNameText& name) {
    if (name.Empty()) return;
    handle_ = system_.Create(name.Data());
    if (handle_ < 0) system_.FailIo(IoError::DumpCreate);
  }

  void Put(const char* bytes, unsigned count) {
    while (count > 0) {
      if (used_ == kDumpBufferSize) Flush();
      unsigned piece = kDumpBufferSize - used_;
      if (piece > count) piece = count;
      CopyBytes(dumpBuffer + used_, bytes, piece);
      used_ += piece;
      bytes += piece;
      count -= piece;
    }
  }
  void Put(const char* zeroEnded) { Put(zeroEnded, TextLength(zeroEnded)); }
  void Put(FarText text) {
    for (unsigned i = 0; text[i] != '\0'; ++i) {
      if (used_ == kDumpBufferSize) Flush();
      dumpBuffer[used_++] = text[i];
    }
  }
  void LineEnd() { Put(kLineEnd, sizeof kLineEnd - 1); }

  // Writes what the buffer holds, then closes the file.
  void Close() {
    Flush();
    if (handle_ < 0) return;
    const int handle = handle_;
    handle_ = -1;
    if (!system_.Close(handle)) system_.FailIo(IoError::DumpClose);
  }

 private:
  void Flush() {
    if (used_ == 0) return;
    const unsigned count = used_;
    used_ = 0;
    if (handle_ < 0) {
      if (!system_.WriteStandardOutput(dumpBuffer, count)) system_.FailIo(IoError::OutputWrite);
    } else if (!system_.WriteFile(handle_, dumpBuffer, count)) {
      system_.FailIo(IoError::DumpWrite);
    }
  }

  System& system_;
  char* dumpBuffer;  // kDumpBufferSize bytes
  int handle_ = -1;  // -1: standard output
  unsigned used_ = 0;
};

// An item "OO = BB" (or "OOO = BB" with three digits) at at; returns the
// end.
char* PutItem(char* at, unsigned offset, unsigned digits, uint8_t value) {
  for (unsigned d = digits; d > 0; --d) *at++ = HexDigit(offset >> (4 * (d - 1)));
  *at++ = kItemEquals[0];
  *at++ = kItemEquals[1];
  *at++ = kItemEquals[2];
  *at++ = HexDigit(value >> 4);
  *at++ = HexDigit(value);
  return at;
}

// With EXT, after the 32 rows of a function with extended space (or of the
// one that carries the window into the dump): 480 rows of eight items
// "OOO = BB" for 100h-FFFh, read through the window as they are written. A
// read that fails there ends the window; the function's bytes from that
// dword on are written as FFh, as a read of nothing gives.
void WriteExtendedRows(DumpTarget& target, Program& program, uint16_t slot) {
  constexpr unsigned kItemLength = 8;
  constexpr unsigned kRowLength = kItemsPerRow * kItemLength + (kItemsPerRow - 1) * 2;
  char row[kRowLength];
  for (unsigned first = kExtendedFirst; first < kExtendedEnd; first += kItemsPerRow) {
    uint32_t dwords[2];
    for (unsigned i = 0; i < 2; ++i) ReadExtendedDword(program, slot, static_cast<uint16_t>(first + 4 * i), dwords[i]);
    char* at = row;
    for (unsigned i = 0; i < kItemsPerRow; ++i) {
      if (i != 0) {
        *at++ = kItemSeparator[0];
        *at++ = kItemSeparator[1];
      }
      at = PutItem(at, first + i, 3, static_cast<uint8_t>(dwords[i / 4] >> (8 * (i % 4))));
    }
    target.Put(row, kRowLength);
    target.LineEnd();
  }
}

void WriteBlock(DumpTarget& target, Program& program, uint16_t slot, bool carriesWindow) {
  const DeviceRecord& record = *program.table.slots[slot];
  target.Put(kBusNumber);
  target.Put(HexByte(Number(record.address.bus)).c_str());
  target.Put(kDeviceNumber);
  target.Put(HexByte(Number(record.address.device)).c_str());
  target.Put(kFunctionNumber);
  const char function = HexDigit(Number(record.address.function));
  target.Put(&function, 1);
  target.Put("h");
  target.LineEnd();

  target.Put(kVendorId);
  target.Put(HexWord(record.VendorId()).c_str());
  target.LineEnd();
  if (!record.vendorName.Empty()) {
    target.Put(kNameIndent);
    target.Put(record.vendorName.Data(), record.vendorName.Length());
    target.LineEnd();
  }

  target.Put(kDeviceId);
  target.Put(HexWord(record.DeviceId()).c_str());
  target.LineEnd();
  if (!record.deviceName.Empty()) {
    target.Put(kNameIndent);
    target.Put(record.deviceName.Data(), record.deviceName.Length());
    target.LineEnd();
  }

  target.LineEnd();  // empty
  // A row: eight items "OO = BB" two spaces apart, 70 characters.
  constexpr unsigned kItemLength = 7;
  constexpr unsigned kRowLength = kItemsPerRow * kItemLength + (kItemsPerRow - 1) * 2;
  char row[kRowLength];
  for (unsigned first = 0; first < kImageBytes; first += kItemsPerRow) {
    char* at = row;
    for (unsigned offset = first; offset < first + kItemsPerRow; ++offset) {
      if (offset != first) {
        *at++ = kItemSeparator[0];
        *at++ = kItemSeparator[1];
      }
      at = PutItem(at, offset, 2, record.configImage[offset]);
    }
    target.Put(row, kRowLength);
    target.LineEnd();
  }
  if (carriesWindow || HasExtendedSpace(program, slot)) WriteExtendedRows(target, program, slot);
  for (unsigned i = 0; i < kEmptyLinesAfterImage; ++i) target.LineEnd();
}

}  // namespace

void WriteDumpFile(Program& program) {
  const DeviceTable& table = program.table;
  bool anyPresent = false;
  for (int slot = 0; slot <= table.lastSlot && !anyPresent; ++slot) anyPresent = table.PresentRecord(slot) != nullptr;
  if (!anyPresent) return;

  const int carrier = ExtendedWindowCarrier(program);
  char buffer[kDumpBufferSize];
  DumpTarget target(program.platform.system, buffer);
  target.Open(program.settings.dumpFileName);
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    if (table.PresentRecord(slot) != nullptr) WriteBlock(target, program, static_cast<uint16_t>(slot), slot == carrier);
  }
  target.Close();
}

}  // namespace ferro
