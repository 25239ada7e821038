#include "report/dump.h"

#include "pci/pci_registers.h"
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

// Where the blocks go: the created file, or standard output, which is never
// closed. Each line is handed over in one write.
class DumpTarget {
 public:
  explicit DumpTarget(System& system) : system_(system) {}

  void Open(const FileNameText& name) {
    if (name.Empty()) return;
    handle_ = system_.Create(name.Data());
    if (handle_ < 0) system_.FailIo(IoError::DumpCreate);
  }

  void WriteLine(Text& line) {
    line.Append(kLineEnd);
    if (handle_ < 0) {
      if (!system_.WriteStandardOutput(line.Data(), line.Length())) system_.FailIo(IoError::OutputWrite);
    } else if (!system_.WriteFile(handle_, line.Data(), line.Length())) {
      system_.FailIo(IoError::DumpWrite);
    }
    line.Clear();
  }

  void Close() {
    if (handle_ < 0) return;
    const int handle = handle_;
    handle_ = -1;
    if (!system_.Close(handle)) system_.FailIo(IoError::DumpClose);
  }

 private:
  System& system_;
  int handle_ = -1;  // -1: standard output
};

void WriteBlock(DumpTarget& target, const DeviceRecord& record) {
  Text line;
  line.Append(kBusNumber);
  line.Append(HexByte(record.bus).c_str());
  line.Append(kDeviceNumber);
  line.Append(HexByte(record.device).c_str());
  line.Append(kFunctionNumber);
  line.Append(HexDigit(record.function));
  line.Append('h');
  target.WriteLine(line);

  line.Append(kVendorId);
  line.Append(HexWord(record.VendorId()).c_str());
  target.WriteLine(line);
  if (!record.vendorName.Empty()) {
    line.Append(kNameIndent);
    line.Append(record.vendorName.Data(), record.vendorName.Length());
    target.WriteLine(line);
  }

  line.Append(kDeviceId);
  line.Append(HexWord(record.DeviceId()).c_str());
  target.WriteLine(line);
  if (!record.deviceName.Empty()) {
    line.Append(kNameIndent);
    line.Append(record.deviceName.Data(), record.deviceName.Length());
    target.WriteLine(line);
  }

  target.WriteLine(line);  // empty
  for (unsigned row = 0; row < kImageBytes; row += kItemsPerRow) {
    for (unsigned offset = row; offset < row + kItemsPerRow; ++offset) {
      if (offset != row) line.Append(kItemSeparator);
      line.Append(HexByte(static_cast<uint8_t>(offset)).c_str());
      line.Append(kItemEquals);
      line.Append(HexByte(record.configImage[offset]).c_str());
    }
    target.WriteLine(line);
  }
  for (unsigned i = 0; i < kEmptyLinesAfterImage; ++i) target.WriteLine(line);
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
