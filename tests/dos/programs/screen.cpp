// SCREEN: writes what the text screen shows to standard output, for the
// tests to compare: each row with its trailing blanks cut, then
// "cursor ROW COLUMN", then for every row with bright cells (bit 3 of the
// attribute) "bright ROW " and the row's cells as H (bright) or . (not),
// trailing dots cut. Lines end with CR LF.

#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace {

ferro::dos::DosSystem g_system;

void Write(const char* bytes, unsigned count) {
  if (!g_system.WriteStandardOutput(bytes, count)) g_system.FailIo(ferro::IoError::OutputWrite);
}

void WriteNumber(unsigned value) {
  char digits[8];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) Write(&digits[--n], 1);
}

}  // namespace

extern "C" int ferro_dos_main() {
  using ferro::dos::PeekByte;
  using ferro::dos::PeekWord;
  ferro::dos::InterruptRegisters r;
  r.eax = 0x0F00;
  ferro::dos::ferro_int_10(&r);
  const uint16_t segment = r.al() == 7 ? 0xB000 : 0xB800;
  const unsigned columns = r.ah();
  const uint8_t page = static_cast<uint8_t>(r.ebx >> 8);
  const uint16_t start = PeekWord(0x40, 0x4E);
  const unsigned lastRow = PeekByte(0x40, 0x84);
  const unsigned rows = lastRow != 0 ? lastRow + 1 : 25;
  r = ferro::dos::InterruptRegisters{};
  r.eax = 0x0300;
  r.ebx = static_cast<uint32_t>(page) << 8;
  ferro::dos::ferro_int_10(&r);
  const unsigned cursorRow = r.dx() >> 8;
  const unsigned cursorColumn = r.dx() & 0xFF;

  char line[256];
  for (unsigned row = 0; row < rows; ++row) {
    unsigned length = 0;
    for (unsigned column = 0; column < columns && column < sizeof line; ++column) {
      line[column] = static_cast<char>(PeekByte(segment, static_cast<uint16_t>(start + (row * columns + column) * 2)));
      if (line[column] != ' ') length = column + 1;
    }
    Write(line, length);
    Write("\r\n", 2);
  }
  Write("cursor ", 7);
  WriteNumber(cursorRow);
  Write(" ", 1);
  WriteNumber(cursorColumn);
  Write("\r\n", 2);
  for (unsigned row = 0; row < rows; ++row) {
    unsigned length = 0;
    for (unsigned column = 0; column < columns && column < sizeof line; ++column) {
      const uint8_t attribute = PeekByte(segment, static_cast<uint16_t>(start + (row * columns + column) * 2 + 1));
      line[column] = (attribute & 0x08) != 0 ? 'H' : '.';
      if (line[column] == 'H') length = column + 1;
    }
    if (length == 0) continue;
    Write("bright ", 7);
    WriteNumber(row);
    Write(" ", 1);
    Write(line, length);
    Write("\r\n", 2);
  }
  g_system.Exit(0);
}
