// The dump's bytes collect in a static buffer and leave in 1 KB pieces, each write checked as it is made.
#include "report/dump.h"

#include "pci/pci_registers.h"
#include "text/bytes.h"
#include "text/hex.h"

namespace ferro {

namespace {

constexpr char kBusNumber[] = "Bus=";
constexpr char kDeviceNumber[] = "h, Device=";
constexpr char kFunctionNumber[] = "h, Function=";
constexpr char kVendorId[] = "Vendor=";
constexpr char kDeviceId[] = "Device=";
constexpr char kNameIndent[] = "  ";
constexpr char kItemEquals[] = " = ";
constexpr char kItemSeparator[] = "  ";
constexpr char kLineEnd[] = "\r\n";

constexpr unsigned kImageBytes = 256;
constexpr unsigned kItemsPerRow = 8;
constexpr unsigned kEmptyLinesAfterImage = 2;

// The dump is written in pieces of this size: a few hundred writes for a
// full table instead of one for every line. The buffer is static, not on
// the stack, which is small on DOS.
constexpr unsigned kDumpBufferSize = 1024;
char dumpBuffer[kDumpBufferSize];

// Where the blocks go: the created file, or standard output, which is never
// closed. Bytes are collected in the buffer and handed over when it is full
// and at the close; each write is checked as it is made.
class DumpTarget {
 public:
  explicit DumpTarget(System& system) : system_(system) {}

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
  int handle_ = -1;  // -1: standard output
  unsigned used_ = 0;
};

void WriteBlock(DumpTarget& target, const DeviceRecord& record) {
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
      // HexByte's two digits, one at a time.
      const uint8_t value = record.configImage[offset];
      *at++ = HexDigit(offset >> 4);
      *at++ = HexDigit(offset);
      *at++ = kItemEquals[0];
      *at++ = kItemEquals[1];
      *at++ = kItemEquals[2];
      *at++ = HexDigit(value >> 4);
      *at++ = HexDigit(value);
    }
    target.Put(row, kRowLength);
    target.LineEnd();
  }
  for (unsigned i = 0; i < kEmptyLinesAfterImage; ++i) target.LineEnd();
}

}  // namespace

void WriteDumpFile(Program& program) {
  const DeviceTable& table = program.table;
  bool anyPresent = false;
  for (int slot = 0; slot <= table.lastSlot && !anyPresent; ++slot) anyPresent = table.PresentRecord(slot) != nullptr;
  if (!anyPresent) return;

  DumpTarget target(program.platform.system);
  target.Open(program.settings.dumpFileName);
  for (int slot = 0; slot <= table.lastSlot; ++slot) {
    const DeviceRecord* record = table.PresentRecord(slot);
    if (record != nullptr) WriteBlock(target, *record);
  }
  target.Close();
}

}  // namespace ferro
