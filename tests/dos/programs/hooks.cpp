// HOOKS: stays resident with hooks that the DOSBox tests need, for the
// programs run after it. Words of the command line:
//   BREAK n    n timer ticks later, a Ctrl-Break as the BIOS makes it
//              (the keyboard buffer emptied, INT 1Bh, a zero key code);
//   NOWAIT     INT 15h AH=86h reports failure at once, without waiting;
//   LATEWAIT   INT 15h AH=86h waits and then reports failure;
//   WRITEFAIL n, WRITEBREAK n, WRITECRITICAL n
//              at the n-th write to the file created last (counted again
//              at each create, acted on once): the write fails; a
//              Ctrl-Break as the BIOS makes it comes with it; a critical
//              error that the program's INT 24h handler answers (hooks.S).
// Keeps its whole image and data segment resident (INT 21h AH=31h).

#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

// The arguments on the stack (hooks.S).
extern "C" [[gnu::regparm(0), gnu::cdecl]] void hooks_install(uint32_t breakTicks, uint32_t waitMode, uint32_t writeMode,
                                                  uint32_t writeNumber);

namespace {

ferro::dos::DosSystem g_system;

uint32_t Number(const ferro::Text& word) {
  uint32_t value = 0;
  for (unsigned i = 0; i < word.Length(); ++i) {
    if (word[i] < '0' || word[i] > '9') ferro::dos::FailWithReport("HOOKS: a count must be a number", 1);
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
  }
  return value;
}

// The write hooks' words and their modes (hooks.S).
constexpr const char* kWriteWords[] = {"WRITEFAIL", "WRITEBREAK", "WRITECRITICAL"};

}  // namespace

extern "C" int ferro_dos_main() {
  uint32_t breakTicks = 0;
  uint32_t waitMode = 0;
  uint32_t writeMode = 0;
  uint32_t writeNumber = 0;
  for (unsigned i = 1; i <= g_system.ArgumentCount(); ++i) {
    ferro::Text word;
    g_system.Argument(i, word);
    if (word.Equals("BREAK") && i < g_system.ArgumentCount()) {
      g_system.Argument(++i, word);
      breakTicks = Number(word);
    } else if (word.Equals("NOWAIT")) {
      waitMode = 1;
    } else if (word.Equals("LATEWAIT")) {
      waitMode = 2;
    } else {
      uint32_t mode = 0;
      for (uint32_t m = 0; m < sizeof kWriteWords / sizeof kWriteWords[0]; ++m) {
        if (word.Equals(kWriteWords[m])) mode = m + 1;
      }
      if (mode == 0 || i == g_system.ArgumentCount()) {
        ferro::dos::FailWithReport("HOOKS: BREAK n, NOWAIT, LATEWAIT, WRITEFAIL n, WRITEBREAK n or WRITECRITICAL n", 1);
      }
      g_system.Argument(++i, word);
      writeMode = mode;
      writeNumber = Number(word);
      if (writeNumber == 0) ferro::dos::FailWithReport("HOOKS: the write's number counts from 1", 1);
    }
  }
  hooks_install(breakTicks, waitMode, writeMode, writeNumber);
  uint16_t dataSegment;
  asm volatile("movw %%ss, %0" : "=r"(dataSegment));
  ferro::dos::InterruptRegisters r;
  r.eax = 0x3100;
  r.edx = static_cast<uint16_t>(dataSegment + 0x1000 - ferro_psp_segment);
  ferro::dos::ferro_int_21(&r);
  return 1;
}
