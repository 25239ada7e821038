// A PCI chipset in software for FERROPCI.EXE: configuration mechanism 1 in
// front of a fixed table of functions, answering port accesses as the
// simulated PC does. Interrupt masking and the pauses are the real ones,
// and the processor's interrupt flag is checked: a configuration access
// (the 32-bit ones) made with interrupts enabled, an address written while
// the previous read has not yet enabled them again, or an enable that left
// them masked ends the program with kUnmaskedAccessStatus and a report on
// standard error.
#ifndef FERRO_TESTS_DOS_PROGRAMS_SIMULATED_CHIPSET_H
#define FERRO_TESTS_DOS_PROGRAMS_SIMULATED_CHIPSET_H

#include <stdint.h>

#include "pci/pci_registers.h"
#include "platform/dos/dos_platform.h"
#include "text/far_text.h"

namespace ferro::dostest {

constexpr int kUnmaskedAccessStatus = 250;

// A function's configuration bytes are kept only up to its last non-zero
// dword (length, a multiple of 4); the bytes after it read 00h. The table
// and the bytes lie with the program's far texts (FERRO_FAR_PLACE,
// text/far_text.h), outside the data segment, which keeps its room for the
// heap of a full device table, and outside the code segment, which keeps
// its room for the program: they are read only through FarFunction and
// FarDword.
struct SimulatedFunction {
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  uint16_t length;
  const uint8_t* bytes;
};

// The dword at a far offset, through the far texts' one accessor.
inline uint32_t FarDword(const void* at) {
  const char* bytes = static_cast<const char*>(at);
  uint32_t value = 0;
  for (unsigned i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(FarByte(bytes + i));
  return value;
}

// A table entry copied out of the far segment.
inline SimulatedFunction FarFunction(const SimulatedFunction* at) {
  static_assert(sizeof(SimulatedFunction) % 4 == 0, "copied in dwords");
  SimulatedFunction f;
  uint32_t* to = reinterpret_cast<uint32_t*>(&f);
  for (unsigned i = 0; i < sizeof f / 4; ++i) to[i] = FarDword(reinterpret_cast<const uint32_t*>(at) + i);
  return f;
}

class SimulatedPorts final : public PortIo {
 public:
  SimulatedPorts(const SimulatedFunction* functions, unsigned count) : functions_(functions), count_(count) {}

  uint8_t In8(uint16_t port) override {
    if (port >= kConfigAddressPort && port <= kConfigAddressPort + 3) {
      return static_cast<uint8_t>(address_ >> (8 * (port - kConfigAddressPort)));
    }
    return 0xFF;
  }

  uint32_t In32(uint16_t port) override {
    CheckMasked();
    readNotEnabled_ = true;
    if (port != kConfigDataPort || (address_ & kConfigEnable) == 0) return 0xFFFFFFFFu;
    const uint8_t bus = static_cast<uint8_t>(address_ >> 16);
    const uint8_t device = static_cast<uint8_t>((address_ >> 11) & 0x1F);
    const uint8_t function = static_cast<uint8_t>((address_ >> 8) & 0x07);
    const unsigned offset = address_ & 0xFC;
    for (unsigned i = 0; i < count_; ++i) {
      const SimulatedFunction f = FarFunction(functions_ + i);
      if (f.bus == bus && f.device == device && f.function == function) {
        if (offset >= f.length) return 0;
        return FarDword(f.bytes + offset);
      }
    }
    return 0xFFFFFFFFu;
  }

  void Out8(uint16_t, uint8_t) override {}
  void Out32(uint16_t port, uint32_t value) override {
    CheckMasked();
    if (readNotEnabled_) Fail("a configuration access before the last read enabled interrupts again");
    if (port == kConfigAddressPort) address_ = value;
  }
  void DisableInterrupts() override { real_.DisableInterrupts(); }
  void EnableInterrupts() override {
    real_.EnableInterrupts();
    if (!InterruptsEnabled()) Fail("interrupts still masked after a configuration read");
    readNotEnabled_ = false;
  }
  void Pause() override { real_.Pause(); }

 private:
  static bool InterruptsEnabled() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    return (flags & 0x0200) != 0;
  }
  [[noreturn]] static void Fail(const char* what) { dos::FailWithReport(what, kUnmaskedAccessStatus); }
  static void CheckMasked() {
    if (InterruptsEnabled()) Fail("a configuration access with interrupts enabled");
  }

  const SimulatedFunction* functions_;
  unsigned count_;
  uint32_t address_ = 0;
  bool readNotEnabled_ = false;  // a read was made; EnableInterrupts has not come since
  dos::DosPorts real_;
};

}  // namespace ferro::dostest

#endif
