// The vendor list as a stream of lines: the signature search and the line
// reader, both on one block buffer, so that the list is never held whole.
#ifndef FERRO_VENDORS_LIST_READER_H
#define FERRO_VENDORS_LIST_READER_H

#include <stdint.h>

#include "platform/platform.h"
#include "text/fixed_text.h"
#include "vendors/list_line.h"

namespace ferro {

constexpr unsigned kListBlockSize = 1024;
constexpr unsigned kListSignatureLength = 23;
constexpr unsigned kListLineLength = 255;

// The 23 characters that begin the list, joined here from their two halves:
// they never stand together in the program, so that the search finds the
// copy appended to the executable and not the program's own text.
void ListSignature(char (&signature)[kListSignatureLength]);

// True when the file can be opened for reading; it is closed again at once.
bool FileExists(System& system, const char* name);

class ListReader {
 public:
  ListReader(System& system, int handle);

  // Reads the file from its start up to the first occurrence of the
  // signature, wherever it lies; false when the file holds none. Line
  // reading then starts at the signature's first byte.
  bool FindSignature();

  // The next line, its leading spaces removed and cut to 255 bytes. A line
  // ends at CR LF, at a lone CR or at a lone LF, or where the data end; from
  // then on every call gives an empty line and Exhausted() is true. The
  // line is a view of the block buffer, valid until the next call; only a
  // line that crosses a block edge (and the signature line) is assembled.
  ListLine ReadListLine() {
    // The usual line: it begins in the block in hand (after the LF of the
    // previous line's CR LF) and ends before the block does. Inline, since
    // it runs for every line of the list.
    if (position_ < fastEnd_) {
      unsigned start = position_;
      if (afterCr_ && block_[start] == kLf) ++start;
      if (start < length_) {
        // The CR flag needs no clearing here: the line's own end sets it,
        // and where the line goes on past the block, the byte at start is
        // no LF.
        position_ = start;
        const unsigned end = LineEnd();
        if (end < length_) {
          afterCr_ = block_[end] == kCr;
          position_ = end + 1;
          return Trimmed(reinterpret_cast<const char*>(block_) + start, end - start);
        }
      }
    }
    return ReadAssembledLine();
  }
  bool Exhausted() const { return exhausted_; }

 private:
  // Reads the next block into the buffer; false at the end of the file. A
  // read error ends the program through the platform's report.
  bool ReadBlock();
  static constexpr uint8_t kCr = 0x0D;
  static constexpr uint8_t kLf = 0x0A;

  // The line's first 255 bytes with their leading spaces removed.
  static ListLine Trimmed(const char* bytes, unsigned length) {
    if (length > kListLineLength) length = kListLineLength;
    while (length > 0 && *bytes == ' ') {
      ++bytes;
      --length;
    }
    return ListLine(bytes, length);
  }

  // The position of the first CR or LF from the read position on, or the
  // block's length when the line goes on past its end. The next CR is kept
  // while it lies ahead (a list without CRs is searched for them once per
  // block); the LF is searched for only up to it.
  unsigned LineEnd() {
    const char* bytes = reinterpret_cast<const char*>(block_);
    // A CR at the read position itself is searched for again: so a block
    // just read (where the kept position is 0) is searched in any case.
    if (nextCr_ <= position_) {
      const char* cr = FindByte(bytes + position_, static_cast<char>(kCr), length_ - position_);
      nextCr_ = cr == nullptr ? length_ : static_cast<unsigned>(cr - bytes);
    }
    const char* lf = FindByte(bytes + position_, static_cast<char>(kLf), nextCr_ - position_);
    return lf == nullptr ? nextCr_ : static_cast<unsigned>(lf - bytes);
  }

  // ReadListLine for a line that the fast path does not take: the
  // signature line, one that crosses a block edge, the end of the data.
  ListLine ReadAssembledLine();
  // Adds the block's bytes from the read position up to end to the
  // assembled line, as far as it has room.
  void Assemble(unsigned end);

  System& system_;
  int handle_;
  uint8_t block_[kListBlockSize];
  unsigned length_ = 0;    // bytes the last read returned
  unsigned position_ = 0;  // next byte of the block to look at
  // length_, or 0 while the signature line is still to be handed out, so
  // that one test keeps that line from the fast path.
  unsigned fastEnd_ = 0;
  // The next CR of the block at or after the position it was searched from
  // (the block's length when there is none); 0 when the block is not
  // searched yet.
  unsigned nextCr_ = 0;
  char assembled_[kListLineLength];
  unsigned assembledLength_ = 0;
  bool endOfFile_ = false;
  bool exhausted_ = false;
  bool afterCr_ = false;            // an LF next is the rest of a CR LF
  bool startsAtSignature_ = false;  // the first line begins with the signature
};

}  // namespace ferro

#endif
