#include "tests/reference/list_fields.h"

namespace ferro::reference {

namespace {

constexpr char kNumberError[] = "ERROR in Vendor.PCI, ";

bool IsListDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

unsigned DigitValue(char c) { return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10); }

// Reads the number that begins at text[first], the character after an "="
// (or after the dash of a range), up to highest; false when it is malformed.
bool ReadListNumber(const char* text, unsigned length, unsigned first, uint32_t highest, uint32_t& value) {
  if (length < first || length - first < 2) return false;
  const unsigned last = length - 1;

  // Digits are collected up to the first other character, or up to the
  // line's last character, which is then judged like a stop character.
  unsigned stop = first;
  while (stop < last && IsListDigit(text[stop])) ++stop;
  const char ender = text[stop];
  unsigned digitsEnd = stop;
  unsigned base = 10;
  if (ender >= '0' && ender <= '9') {
    digitsEnd = stop + 1;  // a digit at the line's end belongs to the number
  } else if (ender == 'h') {
    if (stop == first) return false;
    base = 16;
  } else if (ender != ' ') {
    return false;  // lower case, a hexadecimal number without "h", stray text
  }

  uint32_t result = 0;
  for (unsigned i = first; i < digitsEnd; ++i) {
    const unsigned digit = DigitValue(text[i]);
    if (digit >= base) return false;  // a letter in a decimal number
    result = result * base + digit;
    if (result > highest) return false;
  }
  value = result;
  return true;
}

// Writes the failure message, naming the text the number was read from,
// and ends the program.
void FailListNumber(Program& program, const char* prefix, const char* text, unsigned length) {
  program.output.Write(kNumberError);
  program.output.Write(prefix);
  program.output.WriteBytes(text, length);
  program.output.LineEnd();
  program.platform.system.Exit(0);
}

unsigned FindCharacter(const Text& line, char c) {
  unsigned i = 0;
  while (i < line.Length() && line[i] != c) ++i;
  return i;
}

uint32_t ParseBounded(Program& program, const Text& line, uint32_t highest) {
  uint32_t value = 0;
  const unsigned equals = FindCharacter(line, '=');
  if (equals == line.Length() || !ReadListNumber(line.Data(), line.Length(), equals + 1, highest, value)) {
    FailListNumber(program, "", line.Data(), line.Length());  // does not return
  }
  return value;
}

}  // namespace

char ListLineKind(const Text& line) { return line.Empty() ? kListCommentKind : line[0]; }

uint16_t ParseListNumber(Program& program, const Text& line) {
  return static_cast<uint16_t>(ParseBounded(program, line, 0xFFFF));
}

uint8_t ParseListByte(Program& program, const Text& line) {
  return static_cast<uint8_t>(ParseBounded(program, line, 0xFF));
}

void ParseListName(const Text& line, Text& name) {
  name.Clear();
  const unsigned length = line.Length();
  unsigned w = 0;
  while (w + 1 < length && line[w] != 'W') ++w;
  if (w + 1 >= length || line[w + 1] != ':') return;
  unsigned start = w + 2;
  while (start < length && line[start] == ' ') ++start;
  name.Assign(line.Data() + start, length - start);
}

RevRange ParseRevRange(Program& program, const Text& line) {
  RevRange range;
  range.lower = ParseListByte(program, line);
  range.upper = range.lower;
  const unsigned length = line.Length();
  const unsigned dash = FindCharacter(line, '-');
  if (dash < length) {
    // The upper bound is read from the rest of the line, the dash standing
    // for the "=" that a number follows; so the message shows it.
    uint32_t upper = 0;
    if (!ReadListNumber(line.Data(), length, dash + 1, 0xFF, upper)) {
      FailListNumber(program, "=", line.Data() + dash + 1, length - dash - 1);  // does not return
    }
    range.upper = static_cast<uint8_t>(upper);
  }
  return range;
}

}  // namespace ferro::reference
