// Emulated time on a PC, for the DOS benchmarks: channel 0 of the timer
// (1,193,182 counts a second) set to count down by one (mode 2, the same
// 18.2 Hz tick), read together with the BIOS tick count.
#ifndef FERRO_BENCH_DOS_TIMER_H
#define FERRO_BENCH_DOS_TIMER_H

#include <stdint.h>

#include "platform/dos/interrupt.h"
#include "platform/platform.h"

namespace ferro::bench {

constexpr uint32_t kTimerHz = 1193182;

inline void Out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }
inline uint8_t In8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

// Channel 0 in mode 2 with the full count of 65536.
inline void StartTimer() {
  Out8(0x43, 0x34);
  Out8(0x40, 0x00);
  Out8(0x40, 0x00);
}

// Back to the BIOS's mode 3.
inline void StopTimer() {
  Out8(0x43, 0x36);
  Out8(0x40, 0x00);
  Out8(0x40, 0x00);
}

// Timer counts since midnight: the BIOS ticks (0040:006C) times 65536 plus
// the counts of the tick in progress. The tick count is read on both sides
// of the latched counter, so that a tick in between is not missed.
inline uint64_t Now() {
  for (;;) {
    const uint32_t before = dos::PeekWord(0x40, 0x6C) | (static_cast<uint32_t>(dos::PeekWord(0x40, 0x6E)) << 16);
    Out8(0x43, 0x00);  // latch channel 0
    const uint8_t low = In8(0x40);
    const uint8_t high = In8(0x40);
    const uint32_t after = dos::PeekWord(0x40, 0x6C) | (static_cast<uint32_t>(dos::PeekWord(0x40, 0x6E)) << 16);
    if (before != after) continue;
    const uint32_t count = static_cast<uint32_t>(low | (high << 8));
    const uint32_t done = count == 0 ? 0 : 65536 - count;
    return static_cast<uint64_t>(after) * 65536 + done;
  }
}

// Microseconds between two readings.
inline uint32_t Microseconds(uint64_t start, uint64_t end) {
  return static_cast<uint32_t>((end - start) * 1000000 / kTimerHz);
}

// A decimal number and a text to standard output.
inline void WriteNumber(System& system, uint32_t value) {
  char digits[10];
  unsigned n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[10];
  for (unsigned i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  system.WriteStandardOutput(text, n);
}

// The decimal number of the program's argument index, or fallback when
// there is none.
inline unsigned NumberArgument(System& system, unsigned index, unsigned fallback) {
  if (system.ArgumentCount() < index) return fallback;
  Text argument;
  system.Argument(index, argument);
  unsigned value = 0;
  for (unsigned i = 0; i < argument.Length(); ++i) value = value * 10 + static_cast<unsigned>(argument[i] - '0');
  return value;
}

inline void WriteText(System& system, const char* text) {
  unsigned n = 0;
  while (text[n] != '\0') ++n;
  system.WriteStandardOutput(text, n);
}

}  // namespace ferro::bench

#endif
