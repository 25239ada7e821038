// Software interrupts into the BIOS and DOS (interrupt.S).
#ifndef FERRO_PLATFORM_DOS_INTERRUPT_H
#define FERRO_PLATFORM_DOS_INTERRUPT_H

#include <stdint.h>

namespace ferro::dos {

struct InterruptRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  uint32_t esi = 0;
  uint32_t edi = 0;
  uint16_t flags = 0;  // out
  uint16_t es = 0;     // out

  uint8_t al() const { return static_cast<uint8_t>(eax); }
  uint8_t ah() const { return static_cast<uint8_t>(eax >> 8); }
  uint16_t ax() const { return static_cast<uint16_t>(eax); }
  uint16_t bx() const { return static_cast<uint16_t>(ebx); }
  uint16_t cx() const { return static_cast<uint16_t>(ecx); }
  uint16_t dx() const { return static_cast<uint16_t>(edx); }
  bool carry() const { return (flags & 0x0001) != 0; }
  bool zero() const { return (flags & 0x0040) != 0; }
};

static_assert(sizeof(InterruptRegisters) == 28, "interrupt.S relies on this layout");

// The assembly takes its argument from the stack, not from a register as
// the compiled code passes arguments (-mregparm=3).
extern "C" {
[[gnu::regparm(0), gnu::cdecl]] void ferro_int_10(InterruptRegisters* block);
[[gnu::regparm(0), gnu::cdecl]] void ferro_int_15(InterruptRegisters* block);
[[gnu::regparm(0), gnu::cdecl]] void ferro_int_16(InterruptRegisters* block);
[[gnu::regparm(0), gnu::cdecl]] void ferro_int_21(InterruptRegisters* block);
}

// The segment of the BIOS data area.
constexpr uint16_t kBiosData = 0x0040;

// Far memory outside the data segment (screen, BIOS data area, PSP,
// environment), reached through GS, which the compiled code never uses (FS
// holds the far texts' segment).
inline uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%gs\n\tmovb %%gs:(%2), %0" : "=q"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return value;
}

inline uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  uint16_t value;
  asm volatile("movw %w1, %%gs\n\tmovw %%gs:(%2), %0" : "=r"(value) : "r"(segment), "r"(static_cast<uint32_t>(offset)));
  return value;
}

inline void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("movw %w0, %%gs\n\tmovw %w1, %%gs:(%2)"
               :
               : "r"(segment), "r"(value), "r"(static_cast<uint32_t>(offset))
               : "memory");
}

}  // namespace ferro::dos

#endif
