// The x86 port instructions and the fixed pause between two accesses, for
// the builds that run on a real PC (Linux and MS-DOS), and the ports made
// of them, whose interrupt masking each build gives itself.
#ifndef FERRO_PLATFORM_X86_PORTS_H
#define FERRO_PLATFORM_X86_PORTS_H

#include <stdint.h>

#include "platform/platform.h"

namespace ferro::x86 {

inline uint8_t In8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
  return value;
}

inline uint32_t In32(uint16_t port) {
  uint32_t value;
  asm volatile("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

inline void Out8(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

inline void Out32(uint16_t port, uint32_t value) { asm volatile("outl %0, %w1" : : "a"(value), "Nd"(port)); }

// Five no-operation instructions, whatever the processor's speed.
inline void Pause() { asm volatile("nop\n\tnop\n\tnop\n\tnop\n\tnop"); }

// The port accesses as the instructions make them.
class PortInstructions : public PortIo {
 public:
  uint8_t In8(uint16_t port) override { return x86::In8(port); }
  uint32_t In32(uint16_t port) override { return x86::In32(port); }
  void Out8(uint16_t port, uint8_t value) override { x86::Out8(port, value); }
  void Out32(uint16_t port, uint32_t value) override { x86::Out32(port, value); }
  void Pause() override { x86::Pause(); }
};

}  // namespace ferro::x86

#endif
