#include "vendors/list_reader.h"

namespace ferro {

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

bool ListReader::NextByte(uint8_t& byte) {
  if (position_ >= length_ && !ReadBlock()) return false;
  byte = block_[position_++];
  return true;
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
    uint8_t byte = 0;
    if (!NextByte(byte)) {
      exhausted_ = true;
      break;
    }
    const bool lfOfPair = afterCr_ && byte == kLf;
    afterCr_ = false;
    if (lfOfPair) continue;
    if (byte == kCr) {
      afterCr_ = true;
      break;
    }
    if (byte == kLf) break;
    line.Append(static_cast<char>(byte));  // bytes beyond 255 are dropped
  }
  unsigned spaces = 0;
  while (spaces < line.Length() && line[spaces] == ' ') ++spaces;
  line.DropFront(spaces);
}

}  // namespace ferro
