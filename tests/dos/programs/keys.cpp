// KEYS: types keys ahead for the next program by putting their codes into
// the BIOS keyboard buffer (INT 16h AH=05h). Each word of the command line
// is a key name (CR, BS, ESC, SP, CTRLC, F1, F11, F12, UP, and GUP, the
// grey cursor key, which the enhanced keyboard functions give as E0h) or a run
// of characters, one key each. Ends with status 1 when the buffer (15
// keys) is full. Two words report instead, into the file named by the
// word after them (not through a redirection, which in DOSBox moves the
// console to another file table entry, and the next program would take it
// for redirected output):
//   COUNT FILE  "keys N": the keys in the buffer now;
//   TICKS FILE  "ticks N": the BIOS tick count (0040:006Ch).
// And two more:
//   SETTICKS N  sets the BIOS tick count to N (with interrupts masked);
//   CARRIES N FILE  N times sets the tick count just below a carry from its
//               low word into its high one and reads it as the program's
//               waits do (BiosTickCount) until the tick has come; "torn M"
//               into FILE: the reads that gave neither the count set nor
//               the one after it.

#include "platform/dos/dos_calls.h"
#include "platform/dos/dos_platform.h"
#include "platform/dos/interrupt.h"

namespace {

ferro::dos::DosSystem g_system;

struct NamedKey {
  const char* name;
  uint16_t code;  // scan code << 8 | character
};

constexpr NamedKey kNamedKeys[] = {
    {"CR", 0x1C0D}, {"BS", 0x0E08},  {"ESC", 0x011B}, {"SP", 0x3920}, {"CTRLC", 0x2E03},
    {"F1", 0x3B00}, {"F11", 0x8500}, {"F12", 0x8600}, {"UP", 0x4800}, {"GUP", 0x48E0},
};

int g_report = -1;

void Write(const char* text) {
  unsigned length = 0;
  while (text[length] != '\0') ++length;
  if (!ferro::dos::WriteHandle(static_cast<uint16_t>(g_report), text, length)) {
    g_system.FailIo(ferro::IoError::DumpWrite);
  }
}

// Writes "WHAT VALUE" as one line into the file `name`, created in place
// (not as the program's dump file is, under a temporary name that would
// take over one the program under test left behind).
void Report(const ferro::Text& name, const char* what, uint32_t value) {
  char path[ferro::Text::MaxLength() + 1];
  for (unsigned i = 0; i <= name.Length(); ++i) path[i] = i < name.Length() ? name[i] : '\0';
  g_report = ferro::dos::CreateFile(path);
  if (g_report < 0) g_system.FailIo(ferro::IoError::DumpCreate);
  char digits[12];
  unsigned n = sizeof digits;
  digits[--n] = '\0';
  do {
    digits[--n] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Write(what);
  Write(" ");
  Write(digits + n);
  Write("\r\n");
  if (!ferro::dos::CloseHandle(g_report)) g_system.FailIo(ferro::IoError::DumpClose);
}

// The keys in the BIOS buffer: from the head to the tail, two bytes each,
// in the ring from 0040:0080h's start to 0040:0082h's end.
uint32_t KeysInBuffer() {
  using ferro::dos::PeekWord;
  const uint16_t head = PeekWord(0x40, 0x1A);
  const uint16_t tail = PeekWord(0x40, 0x1C);
  const uint16_t start = PeekWord(0x40, 0x80);
  const uint16_t end = PeekWord(0x40, 0x82);
  const uint16_t size = static_cast<uint16_t>(end - start);
  return static_cast<uint32_t>((tail + size - head) % size) / 2;
}

uint32_t Number(const ferro::Text& word) {
  uint32_t value = 0;
  for (unsigned i = 0; i < word.Length(); ++i) {
    if (word[i] < '0' || word[i] > '9') ferro::dos::FailWithReport("KEYS: not a number", 1);
    value = value * 10 + static_cast<uint32_t>(word[i] - '0');
  }
  return value;
}

void SetTicks(uint32_t ticks) {
  asm volatile("cli" ::: "memory");
  ferro::dos::PokeWord(0x40, 0x6C, static_cast<uint16_t>(ticks));
  ferro::dos::PokeWord(0x40, 0x6E, static_cast<uint16_t>(ticks >> 16));
  asm volatile("sti" ::: "memory");
}

// The count set is below midnight's 1800B0h, where the BIOS starts again.
uint32_t TornReads(uint32_t rounds) {
  uint32_t torn = 0;
  for (uint32_t round = 0; round < rounds; ++round) {
    const uint32_t set = (round % 0x17) << 16 | 0xFFFF;
    SetTicks(set);
    uint32_t now;
    do {
      now = ferro::dos::BiosTickCount();
    } while (now == set);
    if (now != set + 1) ++torn;
  }
  return torn;
}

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
    if ((word.Equals("COUNT") || word.Equals("TICKS")) && i < g_system.ArgumentCount()) {
      ferro::Text name;
      g_system.Argument(++i, name);
      if (word.Equals("COUNT")) {
        Report(name, "keys", KeysInBuffer());
      } else {
        Report(name, "ticks",
               static_cast<uint32_t>(ferro::dos::PeekWord(0x40, 0x6C)) |
                   static_cast<uint32_t>(ferro::dos::PeekWord(0x40, 0x6E)) << 16);
      }
      continue;
    }
    if (word.Equals("SETTICKS") && i < g_system.ArgumentCount()) {
      ferro::Text number;
      g_system.Argument(++i, number);
      SetTicks(Number(number));
      continue;
    }
    if (word.Equals("CARRIES") && i + 1 < g_system.ArgumentCount()) {
      ferro::Text number, name;
      g_system.Argument(++i, number);
      g_system.Argument(++i, name);
      Report(name, "torn", TornReads(Number(number)));
      continue;
    }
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
