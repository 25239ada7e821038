// The index's trailer and records: fixed little-endian fields, each block of them under its own checksum.
#include "vendors/list_index.h"

#include "text/bytes.h"
#include "vendors/list_reader.h"

namespace ferro {

namespace {

// The last eight bytes of a file that carries an index.
constexpr char kIndexSignature[] =
    "\x1A"
    "FLINDEX";
constexpr unsigned kIndexSignatureLength = sizeof kIndexSignature - 1;
constexpr unsigned kTrailerChecked = 16;  // the trailer's bytes under its checksum
constexpr unsigned kRecordChecked = 18;
constexpr uint16_t kStartsGroup = 0x8000;

uint16_t Word(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t Dword(const uint8_t* at) { return Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16; }

}  // namespace

bool ReadListBytes(System& system, int handle, uint32_t offset, uint8_t* bytes, unsigned count) {
  unsigned got = 0;
  while (got < count) {
    const int n = system.ReadAt(handle, offset + got, bytes + got, count - got);
    if (n < 0) system.FailIo(IoError::ListRead);
    if (n == 0) return false;
    got += static_cast<unsigned>(n);
  }
  return true;
}

namespace {}  // namespace

bool FindListIndex(System& system, int handle, ListIndex& index) {
  uint32_t fileLength = 0;
  if (!system.FileLength(handle, fileLength) || fileLength < kIndexTrailerSize) return false;
  uint8_t trailer[kIndexTrailerSize];
  if (!ReadListBytes(system, handle, fileLength - kIndexTrailerSize, trailer, kIndexTrailerSize)) return false;
  if (!SameBytes(reinterpret_cast<const char*>(trailer) + kTrailerChecked + 2, kIndexSignature,
                 kIndexSignatureLength) ||
      ListChecksum(trailer, kTrailerChecked) != Word(trailer + kTrailerChecked)) {
    return false;
  }
  const uint32_t listLength = Dword(trailer);
  const uint32_t indexLength = Dword(trailer + 4);
  const uint32_t body = Dword(trailer + 8);
  const uint16_t spans = Word(trailer + 12);
  if (indexLength != static_cast<uint32_t>(spans) * kIndexRecordSize + kIndexTrailerSize || indexLength > fileLength ||
      listLength > fileLength - indexLength || body >= listLength || body > kListBlockSize) {
    return false;
  }
  index.listStart = fileLength - indexLength - listLength;
  index.listLength = listLength;
  index.bodyStart = index.listStart + body;
  index.records = index.listStart + listLength;
  index.spans = spans;
  index.headerChecksum = Word(trailer + 14);
  return true;
}

static_assert(kSpanRecordWindow * kIndexRecordSize <= kListLineLength);

bool SpanRecords::Get(unsigned number, SpanRecord& record, unsigned before) {
  const ListIndex& index = index_;
  if (number < first_ || number >= first_ + count_) {
    // A new window, from up to before records ahead of the record on.
    const unsigned start = number - (before < number ? before : number);
    const unsigned left = index.spans - start;
    count_ = 0;
    const unsigned count = left < kSpanRecordWindow ? left : kSpanRecordWindow;
    if (!ReadListBytes(system_, handle_, index.records + start * kIndexRecordSize, room_, count * kIndexRecordSize)) {
      return false;
    }
    first_ = start;
    count_ = count;
  }
  const uint8_t* bytes = room_ + (number - first_) * kIndexRecordSize;
  if (ListChecksum(bytes, kRecordChecked) != Word(bytes + kRecordChecked)) return false;
  const uint32_t offset = Dword(bytes);
  const uint16_t length = Word(bytes + 4);
  record.offset = index.listStart + offset;
  record.length = length & ~kStartsGroup;
  record.startsGroup = (length & kStartsGroup) != 0;
  record.vendorLow = Word(bytes + 6);
  record.vendorHigh = Word(bytes + 8);
  record.deviceLow = Word(bytes + 10);
  record.deviceHigh = Word(bytes + 12);
  record.checksum = Word(bytes + 14);
  record.limit = bytes[16];
  return record.length > 0 && record.length <= kListBlockSize && record.offset >= index.bodyStart &&
         record.offset - index.listStart <= index.listLength - record.length && record.vendorLow <= record.vendorHigh;
}

}  // namespace ferro
