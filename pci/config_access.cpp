// Each read masks interrupts around its whole port sequence, so that no handler meets a half-made access.
#include "pci/config_access.h"

#include "pci/pci_registers.h"
#include "text/hex.h"

namespace ferro {

namespace {

uint32_t ReadMechanism1(PortIo& ports, const FunctionAddress& address, uint8_t offset) {
  ports.DisableInterrupts();
  ports.Out32(kConfigAddressPort, Mechanism1Address(address, offset));
  ports.Pause();
  const uint32_t value = ports.In32(kConfigDataPort);
  ports.Pause();
  ports.EnableInterrupts();
  return value;
}

uint32_t ReadMechanism2(Program& program, const FunctionAddress& address, uint8_t offset) {
  PortIo& ports = program.platform.ports;
  Output& out = program.output;
  const uint16_t port = Mechanism2Port(address.device, offset);
  const bool trace = program.settings.debugTrace && Number(address.device) == 0 && offset == 0;
  if (trace) {
    out.Write("DWRead(");
    out.Write(HexWord(port));
    out.Write(",DW)");
  }
  ports.DisableInterrupts();
  ports.Out8(kConfigKeyPort, static_cast<uint8_t>(kConfigKeyEnable + 2 * (Number(address.function) & 0x07)));
  ports.Pause();
  ports.Out8(kConfigForwardPort, Number(address.bus));
  ports.Pause();
  const uint32_t value = ports.In32(port);
  ports.Out8(kConfigForwardPort, 0);
  ports.Out8(kConfigKeyPort, 0);
  ports.Pause();
  ports.EnableInterrupts();
  if (trace) {
    out.Write(" done, DW=");
    out.Write(HexDword(value));
    out.LineEnd();
  }
  return value;
}

}  // namespace

uint32_t ReadConfigDword(Program& program, const FunctionAddress& address, uint8_t offset) {
  if (program.configMechanism == ConfigMechanism::Two) return ReadMechanism2(program, address, offset);
  return ReadMechanism1(program.platform.ports, address, offset);
}

}  // namespace ferro
