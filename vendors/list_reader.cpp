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
  fastEnd_ = startsAtSignature_ ? 0 : length_;
  nextCr_ = 0;
  if (count == 0) endOfFile_ = true;
  return count > 0;
}

bool ListReader::FindSignature() {
  char signature[kListSignatureLength];
  ListSignature(signature);
  const char first = signature[0];
  // The bytes searched are the carried tail of the previous block followed
  // by the current block, so that a signature across a block boundary is
  // found like any other.
  uint8_t carry[kCarryLength];
  unsigned carried = 0;
  while (ReadBlock()) {
    // A signature that begins in the carried tail and ends in this block.
    for (unsigned start = 0; start < carried; ++start) {
      const unsigned front = carried - start;  // its bytes in the tail
      const unsigned rest = kListSignatureLength - front;
      if (carry[start] != static_cast<uint8_t>(first) || rest > length_) continue;
      if (SameBytes(carry + start, signature, front) && SameBytes(block_, signature + front, rest)) {
        // The first line goes on from the byte after it, holding the
        // signature already.
        position_ = rest;
        startsAtSignature_ = true;
        fastEnd_ = 0;
        return true;
      }
    }
    // One inside this block: each place of its first character is tried.
    const char* bytes = reinterpret_cast<const char*>(block_);
    unsigned start = 0;
    while (start + kListSignatureLength <= length_) {
      const char* found = FindByte(bytes + start, first, length_ - kListSignatureLength + 1 - start);
      if (found == nullptr) break;
      start = static_cast<unsigned>(found - bytes);
      if (SameBytes(found, signature, kListSignatureLength)) {
        position_ = start + kListSignatureLength;
        startsAtSignature_ = true;
        fastEnd_ = 0;
        return true;
      }
      ++start;
    }
    // The tail that a signature in the next block could begin in.
    const unsigned total = carried + length_;
    const unsigned keep = total < kCarryLength ? total : kCarryLength;
    for (unsigned i = 0; i < keep; ++i) {
      const unsigned at = total - keep + i;
      carry[i] = at < carried ? carry[at] : block_[at - carried];  // never overtakes its source
    }
    carried = keep;
  }
  return false;
}

void ListReader::Assemble(unsigned end) {
  unsigned count = end - position_;
  if (count > kListLineLength - assembledLength_) count = kListLineLength - assembledLength_;  // beyond 255 dropped
  CopyBytes(assembled_ + assembledLength_, block_ + position_, count);
  assembledLength_ += count;
}

ListLine ListReader::ReadAssembledLine() {
  // True once the line holds bytes that do not stand in the block buffer.
  bool assembling = false;
  assembledLength_ = 0;
  if (startsAtSignature_) {
    char signature[kListSignatureLength];
    ListSignature(signature);
    CopyBytes(assembled_, signature, kListSignatureLength);
    assembledLength_ = kListSignatureLength;
    assembling = true;
    startsAtSignature_ = false;
    fastEnd_ = length_;
  }
  if (exhausted_) return Trimmed(assembled_, assembledLength_);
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
    const unsigned end = LineEnd();
    if (end == length_) {
      // The line goes on in the next block.
      Assemble(end);
      assembling = true;
      position_ = end;
      continue;
    }
    afterCr_ = block_[end] == kCr;
    if (!assembling) {
      const unsigned start = position_;
      position_ = end + 1;
      return Trimmed(reinterpret_cast<const char*>(block_) + start, end - start);
    }
    Assemble(end);
    position_ = end + 1;
    break;
  }
  return Trimmed(assembled_, assembledLength_);
}

}  // namespace ferro
