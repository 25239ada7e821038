#!/usr/bin/env python3
"""Writes the bundled two-socket server, data/machines/server-2s.lspci, in
lspci -xxx text: a made-up machine of the size of a Sky Lake-E server, with
its identifiers taken from the PCI ID database so that every function is
named.

  make_server_machine.py [-o FILE]

Each socket has its I/O stacks (root ports, DMA engines, VT-d, RAS and
IOAPIC functions) and two buses of uncore devices with eight functions each
(caching agents, memory controllers, UPI links, the power control unit):
socket 0 on buses 00h-3Fh with its uncore on buses 0Dh and 0Eh, socket 1 on
buses 7Fh-83h with its uncore on FEh and FFh. Cards sit behind root ports:
a quad-port network card, a graphics chip behind its own bridge, NVMe
drives and 25 GbE cards. The walk without ALL (buses 0-14, no device 0
above bus 0) meets more than 129 functions on buses 00h and 0Dh, so that it
ends with the full table; ALL reaches every function.

The output depends only on this script.
"""
import argparse
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(ROOT, "data", "machines", "server-2s.lspci")
INTEL = 0x8086

# Class codes (base, sub, prog-if).
HOST = (0x06, 0x00, 0x00)
PCI_BRIDGE = (0x06, 0x04, 0x00)
OTHER_BRIDGE = (0x06, 0x80, 0x00)
SYSTEM = (0x08, 0x80, 0x00)
PIC = (0x08, 0x00, 0x20)
DMA = (0x08, 0x80, 0x00)
PERFORMANCE = (0x11, 0x01, 0x00)
ETHERNET = (0x02, 0x00, 0x00)
NVME = (0x01, 0x08, 0x02)
VGA = (0x03, 0x00, 0x00)
SATA = (0x01, 0x06, 0x01)
USB3 = (0x0C, 0x03, 0x30)
ISA = (0x06, 0x01, 0x00)
SMBUS = (0x0C, 0x05, 0x00)
COMMUNICATION = (0x07, 0x80, 0x00)
SERIAL_BUS = (0x0C, 0x80, 0x00)


class Machine:
    def __init__(self):
        self.functions = {}  # (bus, device, function) -> 256 bytes

    def add(self, bus, device, function, vendor, device_id, klass, revision=0x04, multi=False, pin=0, line=0):
        b = bytearray(256)
        b[0:2] = vendor.to_bytes(2, "little")
        b[2:4] = device_id.to_bytes(2, "little")
        b[4:6] = (0x0006).to_bytes(2, "little")  # memory space and bus master
        b[6:8] = (0x0010).to_bytes(2, "little")  # a capability list: none given, but the bit as servers set it
        b[8] = revision
        b[9], b[10], b[11] = klass[2], klass[1], klass[0]
        b[0x0E] = 0x80 if multi else 0x00
        b[0x3C], b[0x3D] = line, pin
        self.functions[(bus, device, function)] = b
        return b

    def device(self, bus, device, vendor, device_ids, klass, revision=0x04):
        """One device with a function for each identifier in device_ids."""
        multi = len(device_ids) > 1
        for function, device_id in enumerate(device_ids):
            self.add(bus, device, function, vendor, device_id, klass, revision, multi=multi and function == 0)

    def bridge(self, bus, device, function, vendor, device_id, secondary, subordinate, io, memory, multi=False):
        """A PCI-to-PCI bridge (root port) with an I/O and a memory window."""
        b = self.add(bus, device, function, vendor, device_id, PCI_BRIDGE, multi=multi, pin=1, line=11)
        b[4:6] = (0x0407).to_bytes(2, "little")
        b[0x0E] |= 0x01
        b[0x18], b[0x19], b[0x1A] = bus, secondary, subordinate
        b[0x1C], b[0x1D] = (io >> 8) & 0xF0, (io >> 8) & 0xF0
        b[0x20:0x22] = ((memory >> 16) & 0xFFF0).to_bytes(2, "little")
        b[0x22:0x24] = ((memory >> 16) & 0xFFF0).to_bytes(2, "little")
        b[0x24:0x26] = (0xFFF1).to_bytes(2, "little")  # no prefetchable window, 64-bit
        b[0x26:0x28] = (0x0001).to_bytes(2, "little")

    def card(self, bus, vendor, device_id, klass, functions=1, memory=0, pin=1, line=11):
        for function in range(functions):
            b = self.add(bus, 0, function, vendor, device_id, klass, revision=0x01,
                         multi=functions > 1 and function == 0, pin=pin, line=line)
            b[4:6] = (0x0406).to_bytes(2, "little")
            b[0x10:0x14] = (memory + 0x100000 * function | 0x0C).to_bytes(4, "little")  # 64-bit prefetchable

    def text(self):
        lines = ["# A made-up two-socket server: every function named from the PCI ID",
                 "# database; written by tools/machines/make_server_machine.py.", ""]
        for (bus, device, function) in sorted(self.functions):
            b = self.functions[(bus, device, function)]
            lines.append("%02x:%02x.%x Server function" % (bus, device, function))
            for row in range(0, 256, 16):
                lines.append("%02x: " % row + " ".join("%02x" % x for x in b[row:row + 16]))
            lines.append("")
        return "\n".join(lines)


def io_stack(machine, bus, root_port_secondary=None, memory=0):
    """An I/O stack's own functions: a root port at device 0 (when it leads
    to a card), VT-d, RAS and IOAPIC at device 5, the M2PCI registers at 8."""
    if root_port_secondary is not None:
        machine.bridge(bus, 0x00, 0, INTEL, 0x2030, root_port_secondary, root_port_secondary, 0x0, memory)
    machine.device(bus, 0x05, INTEL, [0x2034, 0x2035, 0x2036], SYSTEM)
    machine.device(bus, 0x08, INTEL, [0x2018] * 4, SYSTEM)


def uncore(machine, buses):
    """Two uncore buses of a socket, eight functions per device."""
    first, second = buses
    cha = [0x208D, 0x208E, 0x2054, 0x2055, 0x2056, 0x2057, 0x208D, 0x208E]
    for device in range(0x08, 0x1E):
        machine.device(first, device, INTEL, cha, PERFORMANCE)
    imc = [0x2040, 0x2041, 0x2042, 0x2043, 0x2044, 0x2045, 0x2046, 0x2047]
    ddrio = [0x2066, 0x2068, 0x2069, 0x206E, 0x206F, 0x2088, 0x2068, 0x2069]
    for device in range(0x08, 0x0C):
        machine.device(second, device, INTEL, imc, SYSTEM)
    for device in range(0x0C, 0x10):
        machine.device(second, device, INTEL, ddrio, SYSTEM)
    machine.device(second, 0x10, INTEL, [0x2058, 0x2059, 0x2058, 0x2059], PERFORMANCE)
    machine.device(second, 0x12, INTEL, [0x204C, 0x204D, 0x204E], PERFORMANCE)
    machine.device(second, 0x15, INTEL, [0x2018, 0x2018], SYSTEM)
    machine.device(second, 0x1E, INTEL, [0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2078], SYSTEM)


def build():
    m = Machine()
    # Socket 0, stack 0, and the chipset on bus 00h.
    m.device(0x00, 0x00, INTEL, [0x2020], HOST)
    m.device(0x00, 0x04, INTEL, [0x2021] * 8, DMA)
    m.device(0x00, 0x05, INTEL, [0x2024, 0x2025, 0x2026], SYSTEM)
    m.device(0x00, 0x08, INTEL, [0x2014, 0x2015, 0x2016], SYSTEM)
    m.device(0x00, 0x11, INTEL, [0xA1EC, 0xA1ED], SYSTEM)
    m.device(0x00, 0x14, INTEL, [0xA1AF], USB3)
    m.device(0x00, 0x16, INTEL, [0xA1BA], COMMUNICATION)
    m.device(0x00, 0x17, INTEL, [0xA182], SATA)
    m.bridge(0x00, 0x1C, 0, INTEL, 0xA190, 0x01, 0x01, 0x2000, 0x90000000, multi=True)
    m.bridge(0x00, 0x1C, 4, INTEL, 0xA194, 0x02, 0x03, 0x3000, 0x91000000)
    m.add(0x00, 0x1F, 0, INTEL, 0xA1C1, ISA, multi=True)
    m.add(0x00, 0x1F, 2, INTEL, 0xA1A1, (0x05, 0x80, 0x00))
    m.add(0x00, 0x1F, 4, INTEL, 0xA1A3, SMBUS, pin=1, line=10)
    m.add(0x00, 0x1F, 5, INTEL, 0xA1A4, SERIAL_BUS)
    m.card(0x01, INTEL, 0x1521, ETHERNET, functions=4, memory=0x90000000)
    aspeed = m.add(0x02, 0x00, 0, 0x1A03, 0x1150, PCI_BRIDGE, revision=0x04)
    aspeed[0x0E] = 0x01
    aspeed[0x18], aspeed[0x19], aspeed[0x1A] = 0x02, 0x03, 0x03
    m.card(0x03, 0x1A03, 0x2000, VGA, memory=0x91000000)
    uncore(m, (0x0D, 0x0E))
    io_stack(m, 0x17, 0x18, 0x92000000)
    m.card(0x18, INTEL, 0x0A54, NVME, memory=0x92000000)
    io_stack(m, 0x3A, 0x3B, 0x93000000)
    m.card(0x3B, INTEL, 0x158B, ETHERNET, functions=2, memory=0x93000000)
    io_stack(m, 0x3C)
    # Socket 1: its stacks on buses 7Fh, 80h and 82h, cards on 81h and 83h,
    # its uncore on FEh and FFh.
    m.device(0x7F, 0x04, INTEL, [0x2021] * 8, DMA)
    m.device(0x7F, 0x05, INTEL, [0x2024, 0x2025, 0x2026], SYSTEM)
    m.device(0x7F, 0x08, INTEL, [0x2014, 0x2015, 0x2016], SYSTEM)
    io_stack(m, 0x80, 0x81, 0xA0000000)
    m.card(0x81, INTEL, 0x0A54, NVME, memory=0xA0000000)
    io_stack(m, 0x82, 0x83, 0xA1000000)
    m.card(0x83, INTEL, 0x158B, ETHERNET, functions=2, memory=0xA1000000)
    uncore(m, (0xFE, 0xFF))
    return m


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-o", "--output", default=OUTPUT)
    args = parser.parse_args()
    machine = build()
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write(machine.text())
    print(f"{args.output}: {len(machine.functions)} functions")


if __name__ == "__main__":
    main()
