#include "tests/reference/list_reader.h"

namespace ferro::reference {

namespace {

constexpr char kSignatureFront[] = ";PCI (c) ";
constexpr char kSignatureBack[] = "Vandriquelmost";
constexpr unsigned kSignatureFrontLength = sizeof kSignatureFront - 1;
static_assert(kSignatureFrontLength + sizeof kSignatureBack - 1 == kListSignatureLength);

// Bytes of a signature that began in the previous block but did not end
// there: at most all but one of its characters.
constexpr unsigned kCarryLength = kListSignatureLength - 1;

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Removes the first count bytes of the line (count at most its length).
// Assign copies front to back, one byte ahead of the zero it writes, so its
// source may lie inside the line itself once it starts past the first byte.
void DropFront(Text& line, unsigned count) {
  if (count == 0) return;
  line.Assign(line.Data() + count, line.Length() - count);
}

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

ListReader::ListReader(System& system, int handle) : system_(system), handle_(handle) {}

bool ListReader::ReadBlock() {
  if (endOfFile_) return false;
  const int count = system_.ReadBlock(handle_, block_, kListBlockSize);
  if (count < 0) system_.FailIo(IoError::ListRead);
  length_ = static_cast<unsigned>(count);
  position_ = 0;
  if (count == 0) endOfFile_ = true;
  return count > 0;
}

bool ListReader::FindSignature() {
  char signature[kListSignatureLength];
  ListSignature(signature);
  // The bytes compared are the carried tail of the previous block followed
  // by the current block, so that a signature across a block boundary is
  // found like any other.
  uint8_t carry[kCarryLength];
  unsigned carried = 0;
  while (ReadBlock()) {
    const unsigned total = carried + length_;
    auto at = [&](unsigned i) { return i < carried ? carry[i] : block_[i - carried]; };
    for (unsigned start = 0; start + kListSignatureLength <= total; ++start) {
      unsigned matched = 0;
      while (matched < kListSignatureLength && at(start + matched) == static_cast<uint8_t>(signature[matched])) {
        ++matched;
      }
      if (matched == kListSignatureLength) {
        // The signature ends inside this block: the first line goes on
        // from the byte after it, holding the signature already.
        position_ = start + kListSignatureLength - carried;
        startsAtSignature_ = true;
        return true;
      }
    }
    const unsigned keep = total < kCarryLength ? total : kCarryLength;
    for (unsigned i = 0; i < keep; ++i) carry[i] = at(total - keep + i);  // never overtakes its source
    carried = keep;
  }
  return false;
}

void ListReader::ReadListLine(Text& line) {
  line.Clear();
  if (startsAtSignature_) {
    char signature[kListSignatureLength];
    ListSignature(signature);
    line.Assign(signature, kListSignatureLength);
    startsAtSignature_ = false;
  }
  if (exhausted_) return;
  for (;;) {
    if (position_ >= length_ && !ReadBlock()) {
      exhausted_ = true;
      break;
    }
    if (afterCr_) {
      afterCr_ = false;
      if (block_[position_] == kLf) {  // the LF of a CR LF pair
        ++position_;
        continue;
      }
    }
    // The line's bytes up to its end or the block's end, taken as one run
    // rather than byte by byte: the list is read on every run.
    unsigned end = position_;
    while (end < length_ && block_[end] != kCr && block_[end] != kLf) ++end;
    line.Append(reinterpret_cast<const char*>(block_) + position_, end - position_);  // beyond 255 dropped
    position_ = end;
    if (end == length_) continue;
    afterCr_ = block_[end] == kCr;
    ++position_;
    break;
  }
  unsigned spaces = 0;
  while (spaces < line.Length() && line[spaces] == ' ') ++spaces;
  DropFront(line, spaces);
}

}  // namespace ferro::reference
