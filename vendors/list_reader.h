// The vendor list as a stream of lines: the signature search and the line
// reader, both on one buffer, so that the list is never held whole.
#ifndef FERRO_VENDORS_LIST_READER_H
#define FERRO_VENDORS_LIST_READER_H

#include <stdint.h>

#include "platform/platform.h"
#include "text/bytes.h"
#include "vendors/list_line.h"

namespace ferro {

constexpr unsigned kListBlockSize = 1024;
constexpr unsigned kListSignatureLength = 23;
constexpr unsigned kListLineLength = 255;

// The 23 characters that begin the list, joined here from their two halves:
// they never stand together in the program, so that the search finds the
// copy appended to the executable and not the program's own text.
void ListSignature(char (&signature)[kListSignatureLength]);

// The checksum of bytes that the index of a list gives for each part of the
// list: 16 bits, from the bytes' sum and the sum of those sums, so that a
// byte changed or two bytes swapped change it.
uint16_t ListChecksum(const uint8_t* bytes, unsigned count);

// True when the file can be opened for reading; it is closed again at once.
bool FileExists(System& system, const char* name);

// One buffer of a block and a line: each block is read in after the bytes
// still wanted from the block before it (the start of an unfinished line,
// or the tail that a signature may begin in), which are first moved to the
// buffer's front. So every line read is a view into the buffer, whichever
// blocks it came in.
class ListReader {
 public:
  ListReader(System& system, int handle);

  // Reads the file from its start up to the first occurrence of the
  // signature, wherever it lies, and passes over the line that it begins;
  // false when the file holds none. Reads no further block than that line
  // needs.
  bool FindSignature();

  // The next line, its leading spaces removed and cut to 255 bytes. A line
  // ends at CR LF, at a lone CR or at a lone LF, or where the data end; from
  // then on every call gives an empty line and Exhausted() is true. The
  // line is a view into the buffer, valid until the next call.
  ListLine ReadListLine() {
    // Inline, since it runs for every line of the list: the usual line
    // ends before the bytes in hand do.
    const unsigned start = position_;
    const unsigned end = LineEnd(start);
    if (end < end_) return EndLine(start, end);
    return ReadLineAcrossBlocks();
  }
  bool Exhausted() const { return exhausted_; }
  int Handle() const { return handle_; }

  // The buffer's last kListLineLength bytes, which a span (at most a block,
  // read to the buffer's front) leaves alone: room for what the reading
  // through the index keeps beside its spans.
  uint8_t* SpareBytes() { return buffer_ + kListBlockSize; }

  // Starts reading anew at offset of the file, as if it were the file's
  // start: the blocks of a full reading then follow.
  bool Restart(uint32_t offset);

  // True when the bytes in hand begin with the list's signature; its line
  // is then passed over.
  bool SignatureInHand();

  // Reads the length bytes at offset (at most a block) into the buffer in
  // one go; their lines follow, and after them the data count as exhausted.
  // checksum is the checksum of the bytes (ListChecksum); false when the
  // file has fewer bytes there.
  bool ReadSpan(uint32_t offset, unsigned length, uint16_t& checksum);

 private:
  static constexpr uint8_t kCr = 0x0D;
  static constexpr uint8_t kLf = 0x0A;

  // A line keeps its first 255 bytes; the rest up to its end is read and
  // dropped. The line handed on, and the start of an unfinished line kept
  // for the next block, are both cut here.
  static unsigned KeptLength(unsigned length) { return length < kListLineLength ? length : kListLineLength; }

  // Reads the next block into the buffer after its first at bytes; returns
  // the count read, 0 at the end of the file. A read error ends the program
  // through the platform's report.
  unsigned ReadBlock(unsigned at);

  // The position of the first CR or LF from from on, or end_ when the line
  // goes on past the bytes in hand. The next CR is kept while it lies ahead
  // (a list without CRs is searched for them once per block); the LF is
  // searched for only up to it.
  unsigned LineEnd(unsigned from) {
    const char* bytes = reinterpret_cast<const char*>(buffer_);
    // A CR at from itself is searched for again: so bytes just read (where
    // the kept position is 0) are searched in any case.
    if (nextCr_ <= from) {
      const char* cr = FindByte(bytes + from, static_cast<char>(kCr), end_ - from);
      nextCr_ = cr == nullptr ? end_ : static_cast<unsigned>(cr - bytes);
    }
    const char* lf = FindByte(bytes + from, static_cast<char>(kLf), nextCr_ - from);
    return lf == nullptr ? nextCr_ : static_cast<unsigned>(lf - bytes);
  }

  // The line from start to its end at end (a CR or LF in hand); the next
  // line begins after that end, and after the LF of a CR LF pair.
  ListLine EndLine(unsigned start, unsigned end) {
    position_ = end + 1;
    if (buffer_[end] == kCr) {
      if (position_ < end_) {
        if (buffer_[position_] == kLf) ++position_;
      } else {
        // A CR as the last byte in hand: whether its LF follows, the next
        // block tells (ReadLineAcrossBlocks).
        lfMayFollow_ = true;
      }
    }
    return Line(start, end);
  }

  // The buffer's bytes from start to end as a line: cut to 255 bytes, its
  // leading spaces removed.
  ListLine Line(unsigned start, unsigned end) const {
    const char* bytes = reinterpret_cast<const char*>(buffer_) + start;
    unsigned length = KeptLength(end - start);
    while (length > 0 && *bytes == ' ') {
      ++bytes;
      --length;
    }
    return ListLine(bytes, length);
  }

  // ReadListLine for a line that does not end in the bytes in hand: it
  // goes on in the next block, or the data end.
  ListLine ReadLineAcrossBlocks();

  System& system_;
  int handle_;
  // A line's first 255 bytes, then a block.
  uint8_t buffer_[kListLineLength + kListBlockSize];
  unsigned end_ = 0;       // the buffer's bytes in hand: up to the last read's end
  bool spanOnly_ = false;  // a span is in hand: no block follows it
  unsigned position_ = 0;  // where the next line begins
  // The next CR in the buffer at or after the position it was searched
  // from (end_ when there is none); 0 when the bytes are not searched yet.
  unsigned nextCr_ = 0;
  bool lfMayFollow_ = false;  // the last line ended at a CR, the buffer's last byte
  bool exhausted_ = false;
};

}  // namespace ferro

#endif
