// The field readers of the vendor list: numbers, names and revision ranges.
// Each takes one line with its leading spaces removed and leaves it as it is.
#ifndef FERRO_VENDORS_LIST_FIELDS_H
#define FERRO_VENDORS_LIST_FIELDS_H

#include <stdint.h>

#include "run/program.h"
#include "text/fixed_text.h"
#include "vendors/list_line.h"

namespace ferro {

namespace list_number {

// The value of an upper-case hexadecimal digit, 16 or more for any other
// character: one look-up for the characters from 0 to F.
inline constexpr uint8_t kNotHex = 0xF0;
inline constexpr uint8_t kHexValues['F' - '0' + 1] = {0,       1,  2,       3,       4,       5,       6,       7,
                                                      8,       9,  kNotHex, kNotHex, kNotHex, kNotHex, kNotHex, kNotHex,
                                                      kNotHex, 10, 11,      12,      13,      14,      15};
inline unsigned QuickHexValue(char c) {
  const unsigned index = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
  return index < sizeof kHexValues ? kHexValues[index] : kNotHex;
}

// The usual form of a number, four hexadecimal digits and "h" (the "h" may
// be the line's last character), read as the general reader would read it;
// false when the text has another form.
inline bool ReadQuickNumber(const char* text, unsigned length, unsigned first, uint32_t& value) {
  if (length < first || length - first < 5 || text[first + 4] != 'h') return false;
  const unsigned d0 = QuickHexValue(text[first]);
  const unsigned d1 = QuickHexValue(text[first + 1]);
  const unsigned d2 = QuickHexValue(text[first + 2]);
  const unsigned d3 = QuickHexValue(text[first + 3]);
  if ((d0 | d1 | d2 | d3) >= 16) return false;
  value = d0 << 12 | d1 << 8 | d2 << 4 | d3;
  return true;
}

// The first "=" of the line, or its length. VENDOR and DEVICE lines, most
// of the list, have it at 6: that place is tried first.
inline unsigned FindEquals(const ListLine& line) {
  const char* b = line.bytes;
  if (line.length > 6 && b[6] == '=' && b[0] != '=' && b[1] != '=' && b[2] != '=' && b[3] != '=' && b[4] != '=' &&
      b[5] != '=') {
    return 6;
  }
  return line.Find('=');
}

// Every other form, and the failure.
uint32_t ParseGeneral(Program& program, const ListLine& line, uint32_t highest);

// The number of a line up to highest: the usual form inline (the list is
// read on every run, a number on nearly every line), the rest out of line.
[[gnu::always_inline]] inline uint32_t Parse(Program& program, const ListLine& line, uint32_t highest) {
  uint32_t value = 0;
  if (ReadQuickNumber(line.bytes, line.length, FindEquals(line) + 1, value) && value <= highest) return value;
  return ParseGeneral(program, line, highest);
}

}  // namespace list_number

// The number after the first "=" of the line: hexadecimal digits (upper case)
// ended by "h", or decimal digits ended by a space or by the line's end. On a
// malformed number it writes "ERROR in Vendor.PCI, " and the line, then ends
// the program with status 0; it does not return then.
inline uint16_t ParseListNumber(Program& program, const ListLine& line) {
  return static_cast<uint16_t>(list_number::Parse(program, line, 0xFFFF));
}
// The same for the fields that hold one byte (LREV, MAX, REV bounds): a value
// above 255 is malformed too.
inline uint8_t ParseListByte(Program& program, const ListLine& line) {
  return static_cast<uint8_t>(list_number::Parse(program, line, 0xFF));
}

// Gives name the text after the line's first "W" (that is not its last
// character) when a ":" follows that "W": the spaces after the colon
// skipped, trailing spaces kept. Otherwise the name is empty. Never fails.
void ParseListName(const ListLine& line, Text& name);

struct RevRange {
  uint8_t lower;
  uint8_t upper;
};

// The bounds of a REV line: the lower after the first "=", the upper after
// the first "-" (read as if the dash were "="); without a dash the range
// holds the one revision. Fails only as ParseListByte does.
RevRange ParseRevRange(Program& program, const ListLine& line);

}  // namespace ferro

#endif
