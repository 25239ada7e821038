#!/usr/bin/env python3
"""Writes a large simulated PC in lspci -xxx text: the machine file that the
benchmarks give both the simulator and lspci -F.

  make_machine.py [--functions N] [--ids FILE] [--seed S] [-o FILE]

The machine is fixed by its arguments (no clock, no system randomness):
  - functions over buses 0-14: a host bridge, a four-function south bridge,
    a VGA card and fourteen PCI-to-PCI bridges (buses 1-7 hang off bus 0,
    buses 8-14 off buses 1-7), then devices of one to eight functions spread
    over all buses, the last one at 0e:1f.0, the highest address the walk
    reaches, so that the walk is complete when the last function is stored;
  - every kind of base address register: I/O, 32-bit memory, prefetchable,
    below 1 MB, 64-bit (a register pair), 64-bit prefetchable, the reserved
    type; expansion ROMs enabled and disabled; capability lists;
  - identifiers from the vendor list (default: the delivered data/Vendor.PCI,
    or /usr/share/misc/pci.ids while that holds no list): most functions are
    devices that the list names, some have a named vendor and an unknown
    device, a few an unknown vendor.

With N below 129 the machine is the first N functions, in walk order, of the
129-function one, so that machines of different sizes share their functions.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vendor_list  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DELIVERED_LIST = os.path.join(ROOT, "data", "Vendor.PCI")
PCI_IDS = "/usr/share/misc/pci.ids"
FULL_MACHINE = 129
HIGHEST_BUS = 14

# Functions per device, taken in turn for the devices that fill the buses.
FUNCTION_COUNTS = [1, 2, 1, 8, 1, 3, 1, 1, 4, 2, 1, 6]

# Class code (base, sub, prog-if), the text lspci shows for it, and the base
# address registers of a function of that kind.
KINDS = [
    ((0x02, 0x00, 0x00), "Ethernet controller", ["io", "mem32"]),
    ((0x01, 0x00, 0x00), "SCSI storage controller", ["io", "mem64", "rom"]),
    ((0x03, 0x00, 0x00), "VGA compatible controller", ["mem32pf", "mem32", "io", "rom_on"]),
    ((0x04, 0x01, 0x00), "Multimedia audio controller", ["io", "mem1m"]),
    ((0x01, 0x01, 0x8A), "IDE interface", ["io", "io", "io", "io", "io"]),
    ((0x0C, 0x03, 0x10), "USB controller", ["mem32"]),
    ((0x02, 0x80, 0x00), "Network controller", ["mem64pf", "mem32"]),
    ((0x05, 0x00, 0x00), "RAM memory", ["reserved"]),
    ((0x01, 0x80, 0x00), "Mass storage controller", ["mem64", "mem64pf", "io"]),
    ((0x06, 0x80, 0x00), "Bridge", []),
    ((0x04, 0x00, 0x00), "Multimedia video controller", ["mem32pf", "rom"]),
    ((0x00, 0x00, 0x00), "Non-VGA unclassified device", ["io"]),
]
HOST_BRIDGE = ((0x06, 0x00, 0x00), "Host bridge", [])
SOUTH_BRIDGE = [
    ((0x06, 0x01, 0x00), "ISA bridge", []),
    ((0x01, 0x01, 0x80), "IDE interface", ["io", "io", "io", "io", "io"]),
    ((0x0C, 0x03, 0x00), "USB controller", ["io"]),
    ((0x06, 0x80, 0x00), "Bridge", ["io"]),
]
VGA = ((0x03, 0x00, 0x00), "VGA compatible controller", ["mem32pf", "mem32", "io", "rom_on"])
PCI_BRIDGE = ((0x06, 0x04, 0x00), "PCI bridge", [])

INTERRUPT_LINES = [11, 10, 9, 5, 15, 0, 255, 3]


class Random:
    """xorshift32: the same numbers on every machine and Python version."""

    def __init__(self, seed):
        self.state = (seed * 2654435761 + 0x9E3779B9) & 0xFFFFFFFF or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n

    def choice(self, items):
        return items[self.below(len(items))]


def plan_devices(count):
    """(bus, device, kinds of its functions, bridge's secondary bus or None)
    for a machine of count >= 129 functions, in walk order."""
    devices = {}
    devices[(0, 0x00)] = ([HOST_BRIDGE], None)
    devices[(0, 0x07)] = (SOUTH_BRIDGE, None)
    devices[(0, 0x08)] = ([VGA], None)
    for bus in range(1, HIGHEST_BUS + 1):
        parent, at = (0, 0x0B + bus) if bus <= 7 else (bus - 7, 0x1E)
        devices[(parent, at)] = ([PCI_BRIDGE], bus)
    last = (HIGHEST_BUS, 0x1F)
    devices[last] = ([KINDS[0]], None)
    remaining = count - sum(len(kinds) for kinds, _ in devices.values())
    turn = 0
    device = 1
    while remaining > 0:
        for bus in range(0, HIGHEST_BUS + 1):
            if remaining == 0:
                break
            if (bus, device) in devices or (bus, device) == last:
                continue
            n = min(FUNCTION_COUNTS[turn % len(FUNCTION_COUNTS)], remaining)
            kinds = [KINDS[(turn + f) % len(KINDS)] for f in range(n)]
            devices[(bus, device)] = (kinds, None)
            remaining -= n
            turn += 1
        device += 1
        if device >= 0x1F:
            sys.exit("make_machine.py: that many functions do not fit on buses 0-14")
    return [(bus, dev, kinds, secondary) for (bus, dev), (kinds, secondary) in sorted(devices.items())]


def choose_identity(rng, named, bare, known_vendors):
    """(vendor, device, revision, vendor name, device name) for one function:
    mostly a named device, sometimes a named vendor's unknown device, rarely
    an unknown vendor."""
    roll = rng.below(100)
    if roll < 84 or not bare:
        c = rng.choice(named)
        return c.vendor, c.device, c.revision, c.vendor_name, c.device_name
    if roll < 94:
        vendor, vendor_name = rng.choice(bare)
        return vendor, 0x1000 + rng.below(0xE000), rng.below(16), vendor_name, b""
    while True:
        vendor = 0x2000 + rng.below(0x5000)
        if vendor not in known_vendors:
            return vendor, 0x0100 + rng.below(0xF000), rng.below(16), b"", b""


def base_address(rng, kind, index):
    """The dword(s) of one base address register of the given kind."""
    if kind == "io":
        return [0x0000E001 + 0x40 * index + 0x100 * rng.below(32)]
    if kind == "mem32":
        return [0xFE000000 + 0x1000 * rng.below(0x1000)]
    if kind == "mem32pf":
        return [0xE0000008 + 0x01000000 * rng.below(8)]
    if kind == "mem1m":
        return [0x000D0002 + 0x1000 * rng.below(16)]
    if kind == "mem64":
        return [0xFD000004 + 0x10000 * rng.below(0x100), 0x00000000]
    if kind == "mem64pf":
        return [0x4000000C + 0x10000000 * rng.below(4), 0x00000001 + rng.below(4)]
    if kind == "reserved":
        return [0xFC000006]
    raise ValueError(kind)


def put(image, offset, value, size):
    for i in range(size):
        image[offset + i] = (value >> (8 * i)) & 0xFF


def function_image(rng, identity, kind, multi, secondary, bus):
    vendor, device, revision = identity[:3]
    (base, sub, progif), _, bars = kind
    image = bytearray(256)
    put(image, 0x00, vendor, 2)
    put(image, 0x02, device, 2)
    image[0x08], image[0x09], image[0x0A], image[0x0B] = revision, progif, sub, base
    image[0x0C] = rng.choice([0, 8, 16])
    image[0x0D] = rng.choice([0, 32, 64, 248])
    capabilities = rng.below(3) != 0
    status = 0x0280 | (0x0010 if capabilities else 0)
    if secondary is not None:
        image[0x0E] = 0x01
        image[0x18], image[0x19], image[0x1A], image[0x1B] = bus, secondary, secondary, 0x20
        image[0x1C] = image[0x1D] = ((secondary + 1) & 0x0F) << 4 | 0x01
        put(image, 0x1E, 0x0280, 2)
        put(image, 0x20, 0xF000 + 0x10 * secondary, 2)
        put(image, 0x22, 0xF000 + 0x10 * secondary, 2)
        put(image, 0x24, 0xE001 + 0x10 * secondary, 2)
        put(image, 0x26, 0xE001 + 0x10 * secondary, 2)
        put(image, 0x3E, 0x0003, 2)
        command = 0x0007
    else:
        image[0x0E] = 0x80 if multi else 0x00
        command = 0x0000
        register = 0
        for bar in bars:
            if bar in ("rom", "rom_on"):
                put(image, 0x30, 0xFFF00000 + 0x10000 * rng.below(16) + (1 if bar == "rom_on" else 0), 4)
                continue
            if register > 5:
                break
            for dword in base_address(rng, bar, register):
                if register <= 5:
                    put(image, 0x10 + 4 * register, dword, 4)
                register += 1
            command |= 0x0001 if bar == "io" else 0x0002
        if base not in (0x06,):
            command |= 0x0004
        put(image, 0x2C, vendor, 2)
        put(image, 0x2E, 0x1000 + rng.below(0x1000), 2)
        pin = 0 if base == 0x06 else 1 + rng.below(4)
        image[0x3D] = pin
        image[0x3C] = rng.choice(INTERRUPT_LINES) if pin else 0xFF
        image[0x3E] = rng.below(64)
        image[0x3F] = rng.below(256)
    put(image, 0x04, command, 2)
    put(image, 0x06, status, 2)
    for offset in range(0x40, 0x50):
        image[offset] = rng.below(256)
    if capabilities:
        # Power management at 50h, then MSI at 60h.
        image[0x34] = 0x50
        image[0x50:0x58] = bytes([0x01, 0x60, 0x02, 0x06, 0x00, 0x00, 0x00, 0x00])
        image[0x60:0x64] = bytes([0x05, 0x00, 0x80, 0x00])
    return image


def ascii_name(name):
    return "".join(chr(b) if 32 <= b < 127 else "?" for b in name)


def machine_text(count, ids_path, seed):
    data = open(ids_path, "rb").read()
    named, bare = vendor_list.candidates(data)
    # Vendor FFFFh is a valid list entry but no function of a real bus; the
    # glue chip (107Dh, 0000h) would pace the capture.
    named = [c for c in named if c.vendor not in (0xFFFF, 0x0000) and (c.vendor, c.device) != (0x107D, 0x0000)]
    bare = [(v, n) for v, n in bare if v not in (0xFFFF, 0x0000, 0x107D)]
    if not named:
        sys.exit(f"make_machine.py: {ids_path} names no device")
    known_vendors = {c.vendor for c in named} | {v for v, _ in bare}
    rng = Random(seed)
    lines = [
        f"# A large simulated PC: {count} functions over buses 0-{HIGHEST_BUS:x}, written by",
        f"# bench/make_machine.py --functions {count} --seed {seed}",
        f"# from the identifiers of {os.path.basename(ids_path)}.",
        "",
    ]
    written = 0
    for bus, dev, kinds, secondary in plan_devices(max(count, FULL_MACHINE)):
        for function, kind in enumerate(kinds):
            identity = choose_identity(rng, named, bare, known_vendors)
            image = function_image(rng, identity, kind, len(kinds) > 1, secondary, bus)
            if written == count:
                continue  # drawn all the same, so that smaller machines share the functions
            vendor_name, device_name = ascii_name(identity[3]), ascii_name(identity[4])
            vendor_text = vendor_name or f"Device {identity[0]:04x}"
            device_text = device_name or f"Device {identity[1]:04x}"
            header = f"{bus:02x}:{dev:02x}.{function:x} {kind[1]}: {vendor_text} {device_text}"
            if identity[2]:
                header += f" (rev {identity[2]:02x})"
            lines.append(header)
            for row in range(16):
                cells = " ".join(f"{b:02x}" for b in image[16 * row:16 * row + 16])
                lines.append(f"{16 * row:02x}: {cells}")
            lines.append("")
            written += 1
    return "\n".join(lines)


def default_ids():
    if os.path.exists(DELIVERED_LIST) and vendor_list.has_signature(open(DELIVERED_LIST, "rb").read()):
        return DELIVERED_LIST
    return PCI_IDS


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--functions", type=int, default=FULL_MACHINE, help="number of functions (default 129)")
    parser.add_argument("--ids", default=None, help="vendor list or pci.ids to draw identifiers from")
    parser.add_argument("--seed", type=int, default=1995)
    parser.add_argument("-o", "--output", default="-")
    args = parser.parse_args()
    if args.functions < 1:
        parser.error("--functions must be at least 1")
    text = machine_text(args.functions, args.ids or default_ids(), args.seed)
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", encoding="ascii") as out:
            out.write(text)


if __name__ == "__main__":
    main()
