// The console's screen on DOS: text written directly into the screen's
// memory, with the cursor and scrolling of a PC console.
#include "platform/dos/dos_keyboard.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {

constexpr uint16_t kBiosPageOffset = 0x004E;
constexpr uint16_t kBiosLastRow = 0x0084;
constexpr uint8_t kMonochromeMode = 7;
constexpr uint8_t kHighIntensityBit = 0x08;

}  // namespace

DosConsole::DosConsole() {
  DetectKeyboard();
  InterruptRegisters r;
  r.eax = 0x0F00;  // video mode, columns, page
  ferro_int_10(&r);
  screenSegment_ = r.al() == kMonochromeMode ? 0xB000 : 0xB800;
  columns_ = r.ah() != 0 ? r.ah() : 80;
  page_ = static_cast<uint8_t>(r.ebx >> 8);
  pageOffset_ = PeekWord(kBiosData, kBiosPageOffset);
  const uint8_t lastRow = PeekByte(kBiosData, kBiosLastRow);
  rows_ = lastRow != 0 ? static_cast<uint8_t>(lastRow + 1) : 25;

  r = InterruptRegisters{};
  r.eax = 0x0300;
  r.ebx = static_cast<uint32_t>(page_) << 8;
  ferro_int_10(&r);
  row_ = static_cast<uint8_t>(r.dx() >> 8);
  column_ = static_cast<uint8_t>(r.dx());
  if (row_ >= rows_) row_ = static_cast<uint8_t>(rows_ - 1);
  if (column_ >= columns_) column_ = static_cast<uint8_t>(columns_ - 1);
  // Text takes the colours that stand at the cursor.
  const uint8_t here =
      PeekByte(screenSegment_, static_cast<uint16_t>(pageOffset_ + (row_ * columns_ + column_) * 2 + 1));
  attribute_ = here != 0 ? here : 0x07;
}

void DosConsole::PlaceCursor() {
  InterruptRegisters r;
  r.eax = 0x0200;
  r.ebx = static_cast<uint32_t>(page_) << 8;
  r.edx = static_cast<uint32_t>(row_) << 8 | column_;
  ferro_int_10(&r);
}

void DosConsole::NewLine() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  InterruptRegisters r;
  r.eax = 0x0601;  // scroll the whole screen up one line
  r.ebx = static_cast<uint32_t>(attribute_) << 8;
  r.ecx = 0;
  r.edx = static_cast<uint32_t>(rows_ - 1) << 8 | static_cast<uint8_t>(columns_ - 1);
  ferro_int_10(&r);
}

void DosConsole::Put(uint8_t c) {
  switch (c) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      NewLine();
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\a': {
      InterruptRegisters r;
      r.eax = 0x0E07;  // the BIOS beeps and leaves the cursor
      r.ebx = static_cast<uint32_t>(page_) << 8;
      ferro_int_10(&r);
      return;
    }
    default:
      break;
  }
  const uint16_t cell = static_cast<uint16_t>(pageOffset_ + (row_ * columns_ + column_) * 2);
  PokeWord(screenSegment_, cell, static_cast<uint16_t>(c | attribute_ << 8));
  if (++column_ >= columns_) {
    column_ = 0;
    NewLine();
  }
}

bool DosConsole::Write(const char* bytes, size_t count) {
  CheckBreak();
  for (size_t i = 0; i < count; ++i) Put(static_cast<uint8_t>(bytes[i]));
  PlaceCursor();
  CheckBreak();
  return true;
}

void DosConsole::ClearScreen() {
  CheckBreak();
  InterruptRegisters r;
  r.eax = 0x0600;  // scroll by 0 lines: blank the window
  r.ebx = static_cast<uint32_t>(attribute_) << 8;
  r.ecx = 0;
  r.edx = static_cast<uint32_t>(rows_ - 1) << 8 | static_cast<uint8_t>(columns_ - 1);
  ferro_int_10(&r);
  row_ = 0;
  column_ = 0;
  PlaceCursor();
}

void DosConsole::SetHighIntensity(bool high) {
  attribute_ = high ? static_cast<uint8_t>(attribute_ | kHighIntensityBit)
                    : static_cast<uint8_t>(attribute_ & ~kHighIntensityBit);
}

}  // namespace ferro::dos
