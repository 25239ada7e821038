// One buffer for the whole read: what a block leaves unfinished moves to its front before the next comes in.
#include "vendors/list_reader.h"

#include "vendors/list_index.h"

namespace ferro {

namespace {

constexpr char kSignatureFront[] = ";PCI (c) ";
constexpr char kSignatureBack[] = "Vandriquelmost";
constexpr unsigned kSignatureFrontLength = sizeof kSignatureFront - 1;
static_assert(kSignatureFrontLength + sizeof kSignatureBack - 1 == kListSignatureLength);

// Bytes at the end of what was searched that a signature may begin in and
// go on in the next block: at most all but one of its characters.
constexpr unsigned kSignatureTail = kListSignatureLength - 1;

}  // namespace

void ListSignature(char (&signature)[kListSignatureLength]) {
  // Read through volatile pointers, so that the compiler cannot join the two
  // halves into one constant of the program image.
  const char* volatile front = kSignatureFront;
  const char* volatile back = kSignatureBack;
  for (unsigned i = 0; i < kListSignatureLength; ++i) {
    signature[i] = i < kSignatureFrontLength ? front[i] : back[i - kSignatureFrontLength];
  }
}

bool FileExists(System& system, const char* name) {
  const int handle = system.OpenForReading(name);
  if (handle < 0) return false;
  system.Close(handle);
  return true;
}

uint16_t ListChecksum(const uint8_t* bytes, unsigned count) {
  unsigned low = 0;
  unsigned high = 0;
  for (unsigned i = 0; i < count; ++i) {
    low += bytes[i];
    high += low;
  }
  return static_cast<uint16_t>((high ^ low << 8) & 0xFFFF);
}

ListReader::ListReader(System& system, int handle) : system_(system), handle_(handle) {}

unsigned ListReader::ReadBlock(unsigned at) {
  const int count = system_.ReadBlock(handle_, buffer_ + at, kListBlockSize);
  if (count < 0) system_.FailIo(IoError::ListRead);
  end_ = at + static_cast<unsigned>(count);
  nextCr_ = 0;
  return static_cast<unsigned>(count);
}

bool ListReader::Restart(uint32_t offset) {
  end_ = position_ = nextCr_ = 0;
  lfMayFollow_ = exhausted_ = spanOnly_ = false;
  return system_.SeekFile(handle_, offset);
}

bool ListReader::SignatureInHand() {
  char signature[kListSignatureLength];
  ListSignature(signature);
  if (end_ < kListSignatureLength || !SameBytes(buffer_, signature, kListSignatureLength)) return false;
  ReadListLine();  // the signature line
  return true;
}

bool ListReader::ReadSpan(uint32_t offset, unsigned length, uint16_t& checksum) {
  // The file's position is left alone: only spans follow.
  end_ = position_ = nextCr_ = 0;
  lfMayFollow_ = exhausted_ = false;
  if (length > kListBlockSize || !ReadListBytes(system_, handle_, offset, buffer_, length)) return false;
  end_ = length;
  spanOnly_ = true;
  checksum = ListChecksum(buffer_, end_);
  return true;
}

bool ListReader::FindSignature() {
  char signature[kListSignatureLength];
  ListSignature(signature);
  const char* bytes = reinterpret_cast<const char*>(buffer_);
  unsigned kept = 0;
  while (ReadBlock(kept) > 0) {
    // Each place of the signature's first character is tried, the kept
    // tail of the blocks before included: no place there was tried yet.
    unsigned start = 0;
    while (start + kListSignatureLength <= end_) {
      const char* found = FindByte(bytes + start, signature[0], end_ - kListSignatureLength + 1 - start);
      if (found == nullptr) break;
      start = static_cast<unsigned>(found - bytes);
      if (SameBytes(found, signature, kListSignatureLength)) {
        position_ = start;
        ReadListLine();  // the signature line: a comment to the list
        return true;
      }
      ++start;
    }
    // A signature across the block edge: the last bytes searched that it
    // may begin in move to the buffer's front, and the next block is read
    // in after them.
    kept = end_ < kSignatureTail ? end_ : kSignatureTail;
    MoveBytes(buffer_, buffer_ + end_ - kept, kept);
  }
  exhausted_ = true;
  return false;
}

ListLine ListReader::ReadLineAcrossBlocks() {
  if (spanOnly_) exhausted_ = true;
  if (exhausted_) return ListLine();
  unsigned start = position_;
  for (;;) {
    // A line across the block edge: its bytes in hand, as many as it keeps,
    // move to the buffer's front, and the next block is read in after them.
    // There are none when the line before ended with the last byte in hand
    // (an LF, or a CR whose LF may come next).
    const unsigned kept = KeptLength(end_ - start);
    MoveBytes(buffer_, buffer_ + start, kept);
    if (ReadBlock(kept) == 0) {
      // The data end, and the line with them.
      exhausted_ = true;
      position_ = kept;
      return Line(0, kept);
    }
    start = 0;
    unsigned from = kept;
    if (lfMayFollow_) {
      // A CR as the last byte of one block and its LF as the first of the
      // next: one line end.
      lfMayFollow_ = false;
      if (buffer_[0] == kLf) start = from = 1;
    }
    const unsigned end = LineEnd(from);
    if (end < end_) return EndLine(start, end);
  }
}

}  // namespace ferro
