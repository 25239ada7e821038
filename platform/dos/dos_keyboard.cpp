// The console's keyboard on DOS: key codes through INT 16h, an extended
// key as the PC's two codes, and the line read with its echo.
#include "platform/dos/dos_keyboard.h"

#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace ferro::dos {

namespace {

constexpr unsigned kLineInputLength = 127;

// 40:96h bit 4: a 101/102-key keyboard, read through the BIOS's enhanced
// functions (AH=10h/11h), which pass on F11, F12 and the grey keys; the
// standard ones (AH=00h/01h) drop F11 and F12.
constexpr uint16_t kBiosKeyboardFlags = 0x0096;
constexpr uint8_t kEnhancedKeyboard = 0x10;
bool g_enhancedKeyboard = false;

// INT 16h function AH=`function` (00h read, 01h test), in its enhanced
// form where the keyboard has it.
void Keyboard(InterruptRegisters& r, uint8_t function) {
  r.eax = static_cast<uint32_t>(g_enhancedKeyboard ? function | 0x10 : function) << 8;
  ferro_int_16(&r);
}

}  // namespace

void DetectKeyboard() { g_enhancedKeyboard = (PeekByte(kBiosData, kBiosKeyboardFlags) & kEnhancedKeyboard) != 0; }

void DropTypedKeys() {
  for (;;) {
    InterruptRegisters r;
    Keyboard(r, 0x01);
    if (r.zero()) break;
    Keyboard(r, 0x00);
  }
}

bool DosConsole::KeyPressed() {
  CheckBreak();
  if (scanCodePending_) return true;
  InterruptRegisters r;
  Keyboard(r, 0x01);
  return !r.zero();
}

uint8_t DosConsole::ReadKey() {
  CheckBreak();
  if (scanCodePending_) {
    scanCodePending_ = false;
    return pendingScanCode_;
  }
  InterruptRegisters r;
  Keyboard(r, 0x00);
  CheckBreak();
  // An extended key gives two codes: 0, then its scan code. The enhanced
  // functions give the grey keys as E0h and the scan code; E0h with scan
  // code 0 is the character E0h typed with Alt and the keypad.
  if (r.al() == 0 || (g_enhancedKeyboard && r.al() == 0xE0 && r.ah() != 0)) {
    pendingScanCode_ = r.ah();
    scanCodePending_ = true;
    return 0;
  }
  return r.al();
}

uint8_t DosConsole::WaitForKey() { return DosConsole::ReadKey(); }

bool DosConsole::ReadLine() {
  unsigned length = 0;
  for (;;) {
    const uint8_t key = DosConsole::ReadKey();
    if (key == 0) {
      DosConsole::ReadKey();  // the scan code of an extended key: no character
    } else if (key == '\r') {
      return DosConsole::Write("\r\n", 2);
    } else if (key == '\b') {
      if (length > 0) {
        --length;
        DosConsole::Write("\b \b", 3);
      }
    } else if (key >= 0x20 && length < kLineInputLength) {
      ++length;
      const char c = static_cast<char>(key);
      DosConsole::Write(&c, 1);
    }
  }
}

}  // namespace ferro::dos
