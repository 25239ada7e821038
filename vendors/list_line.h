// One line of the vendor list as the reader hands it on: a view of its bytes,
// leading spaces removed, at most 255 bytes. The bytes stay in the reader's
// buffer, which the next block overwrites, so a line is valid only until the
// next one is read.
#ifndef FERRO_VENDORS_LIST_LINE_H
#define FERRO_VENDORS_LIST_LINE_H

#include "text/bytes.h"
#include "text/fixed_text.h"

namespace ferro {

struct ListLine {
  ListLine() = default;
  ListLine(const char* bytes_, unsigned length_) : bytes(bytes_), length(length_) {}
  // A text seen as a line (the field readers are tested this way).
  ListLine(const Text& text) : bytes(text.Data()), length(text.Length()) {}  // NOLINT: implicit on purpose

  bool Empty() const { return length == 0; }
  char operator[](unsigned i) const { return bytes[i]; }
  bool Equals(const char* zeroEnded) const {
    unsigned i = 0;
    for (; i < length; ++i) {
      if (zeroEnded[i] == '\0' || zeroEnded[i] != bytes[i]) return false;
    }
    return zeroEnded[i] == '\0';
  }
  // The position of the first c in the line, or its length when there is
  // none.
  unsigned Find(char c) const {
    const char* found = FindByte(bytes, c, length);
    return found == nullptr ? length : static_cast<unsigned>(found - bytes);
  }

  const char* bytes = "";
  unsigned length = 0;
};

// The kind of a list line is its first character. A line that is empty (or
// held only spaces) counts as a comment line.
constexpr char kListCommentKind = ';';
// The header, from the signature on.
constexpr char kListHeaderRevisionKind = 'L';  // LREV=: the list's own revision
constexpr char kListChecksumKind = 'C';        // CSUM=
// The body.
constexpr char kListVendorKind = 'V';         // VENDOR=: opens a vendor's group
constexpr char kListDeviceKind = 'D';         // DEVICE=: a device of the group
constexpr char kListRevisionRangeKind = 'R';  // REV=: a revision range of the device and its name
constexpr char kListReadLimitKind = 'M';      // MAX=: how far the device's configuration space is read
inline char ListLineKind(const ListLine& line) { return line.Empty() ? kListCommentKind : line[0]; }

}  // namespace ferro

#endif
