// A number's digits are read as hex and decimal at once until the character after them tells which it was.
#include "vendors/list_fields.h"

#include "text/far_text.h"

namespace ferro {

namespace {

FERRO_FAR_TEXT(kNumberError, "ERROR in Vendor.PCI, ");

// Reads the number that begins at text[first], the character after an "="
// (or after the dash of a range), up to highest; false when it is malformed.
// One pass: the digits are taken as both a hexadecimal and a decimal value
// until the character that ends them tells which of the two it is.
bool ReadListNumber(const char* text, unsigned length, unsigned first, uint32_t highest, uint32_t& value) {
  if (length < first || length - first < 2) return false;
  const char* const last = text + length - 1;

  // A value above highest stays above it, without overflowing: it is
  // malformed whatever digits follow. The decimal value is kept only while
  // no letter has come, since a letter makes a decimal number malformed.
  uint32_t hex = 0;
  uint32_t decimal = 0;
  bool letter = false;

  // Digits are collected up to the first other character, or up to the
  // line's last character, which is then judged like a stop character.
  const char* at = text + first;
  for (; at < last; ++at) {
    const unsigned c = static_cast<unsigned char>(*at);
    unsigned digit = c - '0';
    if (digit > 9) {
      digit = c - 'A';
      if (digit > 5) break;
      digit += 10;
      letter = true;
    }
    if (hex <= highest) hex = hex * 16 + digit;
    if (!letter && decimal <= highest) decimal = decimal * 10 + digit;
  }
  const char ender = *at;
  if (ender == 'h') {
    if (at == text + first || hex > highest) return false;
    value = hex;
    return true;
  }
  if (ender >= '0' && ender <= '9') {
    // A digit at the line's end belongs to the number.
    if (decimal <= highest) decimal = decimal * 10 + static_cast<unsigned>(ender - '0');
  } else if (ender != ' ') {
    return false;  // lower case, a hexadecimal number without "h", stray text
  }
  if (letter || decimal > highest) return false;  // a letter in a decimal number, or too big
  value = decimal;
  return true;
}

// Writes the failure message, naming the text the number was read from,
// and ends the program.
void FailListNumber(Program& program, const char* prefix, const char* text, unsigned length) {
  program.output.Write(kNumberError);
  program.output.Write(prefix);
  program.output.WriteBytes(text, length);
  program.output.LineEnd();
  program.platform.system.Exit(kExitNormal);
}

}  // namespace

uint32_t list_number::ParseGeneral(Program& program, const ListLine& line, uint32_t highest) {
  uint32_t value = 0;
  const unsigned equals = list_number::FindEquals(line);
  if (equals < line.length && ReadListNumber(line.bytes, line.length, equals + 1, highest, value)) return value;
  FailListNumber(program, "", line.bytes, line.length);  // does not return
  return 0;
}

void ParseListName(const ListLine& line, Text& name) {
  name.Clear();
  const unsigned length = line.length;
  if (length < 2) return;
  // The first W that is not the line's last character.
  const char* w = FindByte(line.bytes, 'W', length - 1);
  if (w == nullptr || w[1] != ':') return;
  unsigned start = static_cast<unsigned>(w - line.bytes) + 2;
  while (start < length && line[start] == ' ') ++start;
  name.Assign(line.bytes + start, length - start);
}

RevRange ParseRevRange(Program& program, const ListLine& line) {
  RevRange range;
  range.lower = ParseListByte(program, line);
  range.upper = range.lower;
  const unsigned length = line.length;
  const unsigned dash = line.Find('-');
  if (dash < length) {
    // The upper bound is read from the rest of the line, the dash standing
    // for the "=" that a number follows; so the message shows it.
    uint32_t upper = 0;
    if (!ReadListNumber(line.bytes, length, dash + 1, 0xFF, upper)) {
      FailListNumber(program, "=", line.bytes + dash + 1, length - dash - 1);  // does not return
    }
    range.upper = static_cast<uint8_t>(upper);
  }
  return range;
}

}  // namespace ferro
