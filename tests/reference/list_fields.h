// The vendor-list reader as it was before it read lines in place, kept
// unchanged as the reference that the differential test holds the product's
// reader to. Not part of the program.
// The field readers of the vendor list: numbers, names and revision ranges.
// Each takes one line with its leading spaces removed and leaves it as it is.
#ifndef FERRO_TESTS_REFERENCE_LIST_FIELDS_H
#define FERRO_TESTS_REFERENCE_LIST_FIELDS_H

#include <stdint.h>

#include "run/program.h"
#include "text/fixed_text.h"

namespace ferro::reference {

// The kind of a list line is its first character. A line that is empty (or
// held only spaces) counts as a comment line.
constexpr char kListCommentKind = ';';
char ListLineKind(const Text& line);

// The number after the first "=" of the line: hexadecimal digits (upper case)
// ended by "h", or decimal digits ended by a space or by the line's end. On a
// malformed number it writes "ERROR in Vendor.PCI, " and the line, then ends
// the program with status 0; it does not return then.
uint16_t ParseListNumber(Program& program, const Text& line);
// The same for the fields that hold one byte (LREV, MAX, REV bounds): a value
// above 255 is malformed too.
uint8_t ParseListByte(Program& program, const Text& line);

// Gives name the text after the line's first "W" (that is not its last
// character) when a ":" follows that "W": the spaces after the colon
// skipped, trailing spaces kept. Otherwise the name is empty. Never fails.
void ParseListName(const Text& line, Text& name);

struct RevRange {
  uint8_t lower;
  uint8_t upper;
};

// The bounds of a REV line: the lower after the first "=", the upper after
// the first "-" (read as if the dash were "="); without a dash the range
// holds the one revision. Fails only as ParseListByte does.
RevRange ParseRevRange(Program& program, const Text& line);

}  // namespace ferro::reference

#endif
