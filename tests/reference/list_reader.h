// The vendor-list reader as it was before it read lines in place, kept
// unchanged as the reference that the differential test holds the product's
// reader to. Not part of the program.
// The vendor list as a stream of lines: the signature search and the line
// reader, both on one block buffer, so that the list is never held whole.
#ifndef FERRO_TESTS_REFERENCE_LIST_READER_H
#define FERRO_TESTS_REFERENCE_LIST_READER_H

#include <stdint.h>

#include "platform/platform.h"
#include "text/fixed_text.h"

namespace ferro::reference {

constexpr unsigned kListBlockSize = 1024;
constexpr unsigned kListSignatureLength = 23;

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
  // then on every call gives an empty line and Exhausted() is true.
  void ReadListLine(Text& line);
  bool Exhausted() const { return exhausted_; }

 private:
  // Reads the next block into the buffer; false at the end of the file. A
  // read error ends the program through the platform's report.
  bool ReadBlock();

  System& system_;
  int handle_;
  uint8_t block_[kListBlockSize];
  unsigned length_ = 0;    // bytes the last read returned
  unsigned position_ = 0;  // next byte of the block to look at
  bool endOfFile_ = false;
  bool exhausted_ = false;
  bool afterCr_ = false;            // an LF next is the rest of a CR LF
  bool startsAtSignature_ = false;  // the first line begins with the signature
};

}  // namespace ferro::reference

#endif
