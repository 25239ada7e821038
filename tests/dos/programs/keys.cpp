// KEYS: types keys ahead for the next program by putting their codes into
// the BIOS keyboard buffer (INT 16h AH=05h). Each word of the command line
// is a key name (CR, BS, ESC, SP, F1, UP) or a run of characters, one key
// each. Ends with status 1 when the buffer (15 keys) is full.

#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace {

ferro::dos::DosSystem g_system;

struct NamedKey {
  const char* name;
  uint16_t code;  // scan code << 8 | character
};

constexpr NamedKey kNamedKeys[] = {
    {"CR", 0x1C0D}, {"BS", 0x0E08}, {"ESC", 0x011B}, {"SP", 0x3920}, {"F1", 0x3B00}, {"UP", 0x4800},
};

void Type(uint16_t code) {
  ferro::dos::InterruptRegisters r;
  r.eax = 0x0500;
  r.ecx = code;
  ferro::dos::ferro_int_16(&r);
  if (r.al() != 0) ferro::dos::FailWithReport("KEYS: the keyboard buffer is full", 1);
}

}  // namespace

extern "C" int ferro_dos_main() {
  for (unsigned i = 1; i <= g_system.ArgumentCount(); ++i) {
    ferro::Text word;
    g_system.Argument(i, word);
    bool named = false;
    for (const NamedKey& key : kNamedKeys) {
      if (word.Equals(key.name)) {
        Type(key.code);
        named = true;
      }
    }
    if (named) continue;
    for (unsigned k = 0; k < word.Length(); ++k) Type(static_cast<uint8_t>(word[k]));
  }
  g_system.Exit(0);
}
